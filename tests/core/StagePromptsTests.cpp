#include "JudgeTestSupport.hpp"

#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Ontology/Staged/StagePrompts.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr const char* kSeoul = "Asia/Seoul";
constexpr double kNow = 1'772'874'000;  // 2026-03-07 09:00 UTC, 18:00 in Seoul

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return out;
        start = nl + 1;
    }
}

ScreenCard card(std::int64_t id, std::string kind, std::string content) {
    ScreenCard c;
    c.id = id;
    c.kind = std::move(kind);
    c.activity = "문서를 읽는다";
    c.content = std::move(content);
    return c;
}

}  // namespace

TEST(StagePrompt, classifyAndAssignMessagesWithoutTasksOrRows) {
    const std::string classify = StagePrompt::classify({}, {}, {}, kNow, kSeoul);
    EXPECT_EQ(classify,
              "NOW: 2026-03-07 18:00\nGOALS:\n(none)\nROWS (row | time | dwell | app | type | title | uri) \u2014 judge "
              "every row:");
    const auto assign = lines(StagePrompt::assign({makeRow(1)}, {}, {}, kNow, kSeoul));
    ASSERT_EQ(assign.size(), 5u);
    EXPECT_EQ(assign[1], "OPEN_TASKS:");
    EXPECT_EQ(assign[2], "(none)");
    EXPECT_EQ(assign[4], "1 | 18:01-18:03 | 120s | Firefox | WebPage | 문서 | https://example.org/doc/1");
}

TEST(StagePrompt, taskLinesBriefAndFull) {
    TaskDigest t = makeTask("t1", "보고서", std::string(141, 'g'));
    t.topics = {"선형대수", "그래프"};
    t.recentSummaries = {"a|b", "c\nd"};
    t.recentResources = {"r1", "r2", "r3", "r4"};
    EXPECT_EQ(lines(StagePrompt::classify({}, {t}, {}, kNow, kSeoul))[2],
              "- id=t1 | 보고서 | goal: " + std::string(140, 'g') + "\u2026");
    EXPECT_EQ(lines(StagePrompt::assign({}, {t}, {}, kNow, kSeoul))[2],
              "- id=t1 | 보고서 | 기타 | goal: " + std::string(140, 'g') +
                  "\u2026 | topics: 선형대수, 그래프 | recent work: a/b / c d | recent: r1; r2; r3");
}

TEST(StagePrompt, describeGroupHeaders) {
    EXPECT_EQ(lines(StagePrompt::describe({}, {}, kNow, kSeoul)).size(), 3u);
    const auto types = lines(StagePrompt::describe({}, {}, kNow, kSeoul))[1];
    EXPECT_EQ(types.rfind("TASK_TYPES: ", 0), 0u);
    EXPECT_TRUE(types.ends_with(", " + TBox::leafTaskTypes().back()));

    struct Case { StagePrompt::Group group; std::string header; };
    const std::string title95(95, 't');
    const Case cases[] = {
        {{"A", true, title95, std::nullopt, {}, {}}, "## A | NEW | " + std::string(90, 't') + "\u2026"},
        {{"t1", false, std::string(90, 't'), "", {}, {}}, "## t1 | existing | " + std::string(90, 't') + " | goal: "},
        {{"new-1", true, "a|b\nc", std::nullopt, {}, {std::string(31, 'x'), "y"}},
         "## new-1 | NEW | a/b c | topics in use: " + std::string(30, 'x') + "\u2026, y"},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(StagePrompt::describe({c.group}, {}, kNow, kSeoul))[3], c.header);
}

TEST(StagePrompt, aScreenCardIsDescribedOncePerCallAndAgainInEachGroup) {
    std::map<int, std::vector<ScreenCard>> cards{{1, {card(9, "document", "a\nb\nc\nd\ne\nf\ng\nh")}},
                                                 {2, {card(9, "document", "")}}};
    const auto rows = lines(StagePrompt::classify({makeRow(1), makeRow(2)}, {}, cards, kNow, kSeoul));
    // header lines, row 1, its screen line, six content lines, row 2, back reference
    ASSERT_EQ(rows.size(), 4u + 1 + 1 + 6 + 1 + 1);
    EXPECT_EQ(rows[5], "    screen: 문서를 읽는다");
    EXPECT_EQ(rows[6], "      · a");
    EXPECT_EQ(rows.back(), "    screen: (same screen as row 1)");

    const StagePrompt::Group g1{"A", true, "A", std::nullopt, {makeRow(1)}, {}};
    const StagePrompt::Group g2{"B", true, "B", std::nullopt, {makeRow(2)}, {}};
    const std::string text = StagePrompt::describe({g1, g2}, cards, kNow, kSeoul);
    EXPECT_EQ(text.find("same screen"), std::string::npos);
}

TEST(OntologyPrompt, rowLinesQuoteConversationsFromTheEndAndChatRowsByText) {
    std::string fifteen;
    for (int i = 1; i <= 15; ++i) fifteen += "사람: 메시지 " + std::to_string(i) + "\n";
    ActivityRow chat = makeRow(2, 0);
    chat.isChat = true;
    chat.snippet = "이 버그 고쳐줘";
    std::map<int, std::vector<ScreenCard>> cards{{1, {card(5, "message", fifteen)}}, {2, {card(6, "code", "x")}}};
    const auto out = OntologyPrompt::rowLines({makeRow(1), chat}, cards, kSeoul, false);
    ASSERT_EQ(out.size(), 1u + 1 + 13 + 1 + 1);
    EXPECT_EQ(out[2], "      · (3 earlier lines omitted)");
    EXPECT_EQ(out[3], "      · 사람: 메시지 4");
    EXPECT_EQ(out.back(), "    text: 이 버그 고쳐줘");

    const auto dated = OntologyPrompt::rowLines({makeRow(1), makeRow(2)}, {}, "UTC", true);
    EXPECT_EQ(dated.front(), "DATE 2026-03-07 Sat");
    EXPECT_EQ(std::count_if(dated.begin(), dated.end(), [](const std::string& l) { return l.starts_with("DATE"); }), 1);
}

TEST(StagePrompt, systemPromptsShareTheRowsGuide) {
    for (const std::string* system : {&StagePrompt::classifySystem(), &StagePrompt::assignSystem(),
                                      &StagePrompt::describeSystem()}) {
        EXPECT_NE(system->find("\n- ROWS: time-ordered activity rows."), std::string::npos);
        EXPECT_NE(system->find("like content the user engaged with.\n\n"), std::string::npos);
        EXPECT_FALSE(system->ends_with("\n"));
    }
    EXPECT_TRUE(StagePrompt::classifySystem().ends_with("Always answer by calling classify_rows. Do not write prose."));
    EXPECT_TRUE(StagePrompt::assignSystem().ends_with("Always answer by calling assign_tasks. Do not write prose."));
    EXPECT_TRUE(StagePrompt::describeSystem().ends_with("Always answer by calling describe_work. Do not write prose."));
    EXPECT_EQ(&StagePrompt::classifySystem(), &StagePrompt::classifySystem());
}
