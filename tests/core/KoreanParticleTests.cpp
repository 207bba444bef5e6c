#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

// Each name with the copula and the particle 으로/로 after it, which between
// them tell a vowel, a final ㄹ, another final consonant and an unknown end.
TEST(KoreanParticle, followsHowTheNameEndsWhenRead) {
    using Kind = KoreanParticle::Kind;
    struct Case {
        const char* name;
        const char* copula;
        const char* direction;
    };
    const Case cases[] = {
        // Hangul by the final consonant; letters by their names.
        {"회의록", "이에요", "으로"},
        {"보고서", "예요", "로"},
        {"서울", "이에요", "로"},
        {"ㅋㅋ", "이에요", "으로"},
        {"ㄹ", "이에요", "로"},
        // Digits as Korean reads them: 영 일 이 삼 사 오 육 칠 팔 구, 십, 백.
        {"2분기 v3", "이에요", "으로"},
        {"GPT-4", "예요", "로"},
        {"포트 8081", "이에요", "로"},
        {"10", "이에요", "으로"},
        // Latin abbreviations, single letters and extensions by the letters'
        // names.
        {"GPT-4o", "예요", "로"},
        {"ChatGPT", "예요", "로"},
        {"OpenAI", "예요", "로"},
        {"HTML", "이에요", "로"},
        {"LLM", "이에요", "으로"},
        {"main.cpp", "예요", "로"},
        {"data.json", "이에요", "으로"},
        {"example.com", "이에요", "으로"},
        // Words as Korean writes them.
        {"Zul", "이에요", "로"},
        {"Google", "이에요", "로"},
        {"Chrome", "이에요", "으로"},
        {"Notion", "이에요", "으로"},
        {"Slack", "이에요", "으로"},
        {"Outlook", "이에요", "으로"},
        {"Chat", "이에요", "으로"},
        {"WhatsApp", "이에요", "으로"},
        {"Spring", "이에요", "으로"},
        {"Mac", "이에요", "으로"},
        {"Docker", "예요", "로"},
        {"Claude", "예요", "로"},
        {"Report", "예요", "로"},
        {"Sheet", "예요", "로"},
        {"Desk", "예요", "로"},
        {"Figma", "예요", "로"},
        {"GNOME", "이에요", "으로"},
        {"OMBRIK", "이에요", "으로"},
        // What stands after the name and is not read.
        {"‘보고서’", "예요", "로"},
        {"회의록. ", "이에요", "으로"},
        {"활동 기록(앱·창 제목·주소)", "이에요", "으로"},
        {"GPT-4o (mini)", "예요", "로"},
        {"(제목 없음)", "이에요", "으로"},
        // Unknown: both forms.
        {"메모 😀", "(이)에요", "(으)로"},
        {"東京", "(이)에요", "(으)로"},
        {"…", "(이)에요", "(으)로"},
        {"", "(이)에요", "(으)로"},
        {"10%", "(이)에요", "(으)로"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KoreanParticle::after(c.name, Kind::copula), c.copula) << c.name;
        EXPECT_EQ(KoreanParticle::after(c.name, Kind::direction), c.direction) << c.name;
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
