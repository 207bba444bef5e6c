#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <gtest/gtest.h>
#include <string>

using namespace tessaloom;

namespace {

// Each name by how it ends when read, and every particle after it: after a
// vowel, after ㄹ (where 으로 becomes 로), after another final consonant, and
// both forms where the end is not known.
TEST(KoreanParticle, followsHowTheNameEndsWhenRead) {
    using Kind = KoreanParticle::Kind;
    using Ending = KoreanParticle::Ending;
    constexpr auto vowel = Ending::vowel, rieul = Ending::rieul, consonant = Ending::consonant,
                   unknown = Ending::unknown;
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        // Hangul by the final consonant; letters by their names.
        {"회의록", consonant},
        {"보고서", vowel},
        {"서울", rieul},
        {"닭", consonant},
        {"ㅋㅋ", consonant},
        {"ㄹ", rieul},
        {"ㅏ", vowel},
        // Digits as Korean reads them: 영 일 이 삼 사 오 육 칠 팔 구, and
        // a round number by its unit, 십 백 천 만.
        {"0", consonant},
        {"1", rieul},
        {"2", vowel},
        {"3", consonant},
        {"4", vowel},
        {"5", vowel},
        {"6", consonant},
        {"7", rieul},
        {"8", rieul},
        {"9", vowel},
        {"10", consonant},
        {"100", consonant},
        {"1000", consonant},
        {"10000", consonant},
        {"1,000", consonant},
        {"2분기 v3", consonant},
        {"GPT-4", vowel},
        {"포트 8081", rieul},
        {"‘Sprint 8’", rieul},
        {"Q3 2027", rieul},
        {"버전 1.5", vowel},
        // Latin abbreviations, single letters and extensions by the letters'
        // names: 엘 알, 엠 엔, 에이 비 씨…
        {"A", vowel},
        {"L", rieul},
        {"R", rieul},
        {"M", consonant},
        {"N", consonant},
        {"GPT-4o", vowel},
        {"ChatGPT", vowel},
        {"OpenAI", vowel},
        {"HTML", rieul},
        {"LLM", consonant},
        {"main.cpp", vowel},
        {"data.json", consonant},
        {"example.com", consonant},
        {"notes.xml", rieul},
        // Words as Korean writes them.
        {"Zul", rieul},
        {"Google", rieul},
        {"Chrome", consonant},
        {"Notion", consonant},
        {"Slack", consonant},
        {"Outlook", consonant},
        {"Chat", consonant},
        {"WhatsApp", consonant},
        {"Spring", consonant},
        {"Mac", consonant},
        {"Docker", vowel},
        {"Claude", vowel},
        {"Report", vowel},
        {"Sheet", vowel},
        {"Desk", vowel},
        {"Figma", vowel},
        {"Sprint", vowel},
        {"GNOME", consonant},
        {"OMBRIK", consonant},
        // What stands after the name and is not read.
        {"‘보고서’", vowel},
        {"회의록. ", consonant},
        {"활동 기록(앱·창 제목·주소)", consonant},
        {"GPT-4o (mini)", vowel},
        {"(제목 없음)", consonant},
        // What does not draw: a name set apart in a sentence ends in its own
        // letters, not in the isolate's end or a direction mark, nor in a
        // control character.
        {"\u200E\u2068보고서\u2069", vowel},
        {"\u200E\u2068שלום 회의록\u2069", consonant},
        {"서울\u202E", rieul},
        {"메모\u200F\u0007", vowel},
        {"\u2068\u2069", unknown},
        // Unknown: both forms.
        {"메모 😀", unknown},
        {"東京", unknown},
        {"…", unknown},
        {"", unknown},
        {"10%", unknown},
    };
    // Each particle after a consonant, after a vowel, and when unknown.
    struct Forms {
        Kind kind;
        const char* consonant;
        const char* vowel;
        const char* unknown;
    };
    const Forms particles[] = {
        {Kind::subject, "이", "가", "이(가)"},           {Kind::topic, "은", "는", "은(는)"},
        {Kind::object, "을", "를", "을(를)"},            {Kind::with, "과", "와", "과(와)"},
        {Kind::copula, "이에요", "예요", "(이)에요"},    {Kind::direction, "으로", "로", "(으)로"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KoreanParticle::ending(c.name), c.ending) << c.name;
        for (const auto& p : particles) {
            const bool vowelForm = c.ending == vowel || (c.ending == rieul && p.kind == Kind::direction);
            const std::string expected = c.ending == unknown ? p.unknown : vowelForm ? p.vowel : p.consonant;
            const std::string shown = KoreanParticle::after(c.name, p.kind);
            EXPECT_EQ(shown, expected) << c.name << shown << " where " << c.name << expected << " is meant";
        }
    }
}

TEST(KoreanParticle, eachParticleHasItsForms) {
    using Kind = KoreanParticle::Kind;
    struct Case {
        Kind kind;
        const char* consonant;
        const char* vowel;
        const char* unknown;
    };
    const Case cases[] = {
        {Kind::subject, "이", "가", "이(가)"}, {Kind::topic, "은", "는", "은(는)"},
        {Kind::object, "을", "를", "을(를)"},  {Kind::with, "과", "와", "과(와)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KoreanParticle::after("Zul", c.kind), c.consonant);
        EXPECT_EQ(KoreanParticle::after("화면 텍스트", c.kind), c.vowel);
        EXPECT_EQ(KoreanParticle::after("😀", c.kind), c.unknown);
    }
}

}  // namespace
