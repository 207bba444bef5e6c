#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Memory/EventCompressor.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tessaloom;

namespace {

const RuleClassifier::FileExists nothingExists = [](const std::string&) { return false; };

Observation at(std::int64_t id, double ts, const char* title, std::optional<std::int64_t> textId = std::nullopt) {
    Observation o;
    o.id = id;
    o.ts = ts;
    o.trigger = "periodic";
    o.appBundle = "org.gnome.Terminal";
    o.appName = "Terminal";
    o.windowTitle = title;
    o.textId = textId;
    return o;
}

std::vector<ActivityRow> compress(const std::vector<Observation>& obs, double windowEnd,
                                  const std::vector<IdleSpan>& idle = {},
                                  const std::map<std::int64_t, std::string>& texts = {}, int maxRows = 150,
                                  int snippetTopN = 24, int snippetChars = 300) {
    return EventCompressor::compress(obs, idle, texts, windowEnd, "/home/u", nothingExists, maxRows, 90, snippetChars,
                                     snippetTopN);
}

ChatMessage message(std::int64_t id, double ts, std::string text, std::string session = "s1",
                    std::optional<std::string> cwd = std::nullopt) {
    ChatMessage m;
    m.id = id;
    m.ts = ts;
    m.tool = "claude-code";
    m.sessionId = std::move(session);
    m.cwd = std::move(cwd);
    m.text = std::move(text);
    return m;
}

}  // namespace

TEST(EventCompressor, foldsGlancesAndExtendsTheSameContext) {
    const auto rows = compress({at(1, 0, "A"), at(2, 3, "A"), at(3, 6, "B"), at(4, 6.5, "A"), at(5, 9.5, "A")}, 12);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row, 1);
    EXPECT_EQ(rows[0].start, 0);
    EXPECT_EQ(rows[0].end, 12);
    EXPECT_EQ(rows[0].dwell, 12);
    EXPECT_EQ(rows[0].title, "A");
    EXPECT_EQ(rows[0].observationIds, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(EventCompressor, aVisitOfExactlyTwoSecondsIsNoFlicker) {
    // Only visits shorter than two seconds fold into their neighbour.
    const auto kept = compress({at(1, 0, "A"), at(2, 6, "B"), at(3, 8, "A")}, 12);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].title, "B");
    EXPECT_EQ(kept[1].dwell, 2);
    EXPECT_EQ(compress({at(1, 0, "A"), at(2, 6, "B"), at(3, 7.99, "A")}, 12).size(), 1u);
}

TEST(EventCompressor, dwellRules) {
    struct Case {
        const char* name;
        std::vector<Observation> obs;
        std::vector<IdleSpan> idle;
        double windowEnd;
        std::vector<int> dwells;
    };
    const Case cases[] = {
        {"gap capped at maxGap", {at(1, 0, "A"), at(2, 300, "B")}, {}, 400, {90, 90}},
        {"idle covering a stretch", {at(1, 0, "A"), at(2, 10, "B")}, {{std::nullopt, 0, 10}}, 20, {0, 10}},
        {"open idle span runs to windowEnd", {at(1, 0, "A")}, {{std::nullopt, 5, std::nullopt}}, 50, {5}},
        {"overlapping spans count twice", {at(1, 0, "A")}, {{std::nullopt, 0, 10}, {std::nullopt, 5, 10}}, 20, {5}},
        {"windowEnd before the last sample", {at(1, 10, "A")}, {}, 5, {0}},
        {"halves round away from zero", {at(1, 0, "A"), at(2, 2.5, "B")}, {}, 2.5, {3}},
        {"below a half rounds down", {at(1, 0, "A"), at(2, 1.49, "A")}, {}, 1.49, {1}},
    };
    for (const auto& c : cases) {
        const auto rows = compress(c.obs, c.windowEnd, c.idle);
        std::vector<int> dwells;
        for (const auto& r : rows) dwells.push_back(r.dwell);
        EXPECT_EQ(dwells, c.dwells) << c.name;
    }
}

TEST(EventCompressor, keepsTheEarliestRowsUpToTheLimit) {
    std::vector<Observation> obs;
    for (int i = 0; i < 200; ++i) obs.push_back(at(i + 1, i * 10.0, i % 2 ? "odd" : "even"));
    const auto rows = compress(obs, 2000, {}, {}, 150);
    ASSERT_EQ(rows.size(), 150u);
    EXPECT_EQ(rows.back().row, 150);
    EXPECT_EQ(rows.back().observationIds, std::vector<std::int64_t>{150});
}

TEST(EventCompressor, snippetsGoToTheLongestRowsEarlierFirst) {
    // Three rows of dwell 10, 10, 20; only two snippets allowed.
    const std::map<std::int64_t, std::string> texts = {{1, "first   text\n here"}, {2, "second"}, {3, "third"}};
    const auto rows = compress({at(1, 0, "A", 1), at(2, 10, "B", 2), at(3, 20, "C", 3)}, 40, {}, texts, 150, 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].snippet, "first text here");
    EXPECT_EQ(rows[1].snippet, std::nullopt);
    EXPECT_EQ(rows[2].snippet, "third");

    EXPECT_EQ(EventCompressor::makeSnippet("  한글  텍스트\t\u3000끝 ", 6), "한글 텍스트");
    EXPECT_EQ(EventCompressor::makeSnippet(" \n\t ", 10), "");
}

TEST(EventCompressor, mergeAddsConversationsAndRecordingsInTimeOrder) {
    const auto obsRows = compress({at(1, 100, "A"), at(2, 200, "B")}, 300);
    ASSERT_EQ(obsRows.size(), 2u);

    Recording blank;
    blank.id = 8;
    blank.startedAt = 150;
    blank.endedAt = 160;
    blank.transcript = " \n";
    Recording rec;
    rec.id = 9;
    rec.startedAt = 50;
    rec.endedAt = 400;
    rec.transcript = "회의 내용 정리";
    const std::vector<ChatMessage> chats = {
        message(11, 250, "fix   the build", "s1", "/home/u/proj/sub"),
        message(12, 100, "later session", "s2"),
        message(13, 260, "and run tests", "s1"),
    };
    const std::set<std::string> existing = {"/home/u/proj/.git"};
    const RuleClassifier::FileExists exists = [&](const std::string& p) { return existing.count(p) > 0; };
    const auto rows = EventCompressor::merge(obsRows, chats, {blank, rec}, "/home/u", exists, 300);

    // Sorted by start; at equal starts observation rows first, then the joined
    // order (conversations before recordings).
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(r.uri.value_or(r.title.value_or("")));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "chat:claude-code:s2", "recording:9", "B", "chat:claude-code:s1"}));

    const ActivityRow& recording = rows[2];
    EXPECT_EQ(recording.appBundle, "ombrik.recording");
    EXPECT_EQ(recording.start, 100);  // clamped into the window [100, 290]
    EXPECT_EQ(recording.end, 290);
    EXPECT_EQ(recording.title, "녹음");
    EXPECT_EQ(recording.snippet, "「회의 내용 정리」");
    EXPECT_EQ(recording.recordingIds, std::vector<std::int64_t>{9});
    EXPECT_TRUE(recording.isChat);
    EXPECT_EQ(rows[1].projectKey, std::nullopt);

    const ActivityRow& conversation = rows[4];
    EXPECT_EQ(conversation.title, "Claude Code: fix the build");
    EXPECT_EQ(conversation.app, "Claude Code");
    EXPECT_EQ(conversation.appBundle, "chat.claude-code");
    EXPECT_EQ(conversation.type, "AIChat");
    EXPECT_EQ(conversation.start, 250);
    EXPECT_EQ(conversation.end, 260);
    EXPECT_EQ(conversation.snippet, "「fix the build」 「and run tests」");
    EXPECT_EQ(conversation.chatMessageIds, (std::vector<std::int64_t>{11, 13}));
    EXPECT_EQ(conversation.projectTitle, "proj");
    EXPECT_EQ(conversation.projectKey, "file:~/proj");
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].row, static_cast<int>(i) + 1);
}

TEST(EventCompressor, conversationSnippetStopsAtTwiceTheLimit) {
    const std::vector<ChatMessage> chats = {message(1, 1, "aaaa"), message(2, 2, "bbbb"), message(3, 3, "cccc")};
    // Each piece is 6 characters; two pieces and a space take 13 of 14.
    auto rows = EventCompressor::merge({}, chats, {}, "/home/u", nothingExists, 7);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].snippet, "「aaaa」 「bbbb」 …");
    EXPECT_EQ(rows[0].start, 1);
    EXPECT_EQ(rows[0].end, 3);

    rows = EventCompressor::merge({}, chats, {}, "/home/u", nothingExists, 0);
    EXPECT_EQ(rows[0].snippet, " …");

    const auto unchanged = compress({at(1, 0, "A")}, 5);
    EXPECT_EQ(EventCompressor::merge(unchanged, {}, {}, "/home/u", nothingExists, 300), unchanged);
}

TEST(ActivityRow, jsonRoundTripLeavesOutAbsentFields) {
    ActivityRow r;
    r.row = 3;
    r.start = 1.5;
    r.end = 9;
    r.dwell = 7;
    r.app = "Firefox";
    r.appBundle = "org.mozilla.firefox";
    r.uri = "https://example.org/a";
    r.observationIds = {4, 5};
    const auto json = r.toJSON();
    EXPECT_EQ(json.find("title"), nullptr);
    EXPECT_EQ(ActivityRow::fromJSON(JSONValue::parse(json.dump())), r);
    EXPECT_THROW(ActivityRow::fromJSON(JSONValue::parse(R"({"row":1})")), JSONError);
    auto tooLarge = *json.objectValue();
    tooLarge["dwell"] = 1e12;
    EXPECT_THROW(ActivityRow::fromJSON(JSONValue(tooLarge)), JSONError);
    tooLarge = *json.objectValue();
    tooLarge["observationIds"] = JSONValue::Array{1.5};
    EXPECT_THROW(ActivityRow::fromJSON(JSONValue(tooLarge)), JSONError);
}
