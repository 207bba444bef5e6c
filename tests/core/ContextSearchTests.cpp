#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Models/NodeKindNames.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "core/ChatTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tessaloom {
namespace {

using testing::SeededRecords;
using K = ChatFocus::Kind;

std::set<std::string> ids(const std::vector<ChatSource>& sources) {
    std::set<std::string> out;
    for (const auto& s : sources) out.insert(s.id);
    return out;
}

class ContextSearchTest : public ::testing::Test {
protected:
    SeededRecords seed;

    ContextSearch search(std::optional<std::string> project = std::nullopt, std::vector<ChatFocus> focus = {},
                         bool activity = true) {
        return ContextSearch(seed.db(), std::move(project), std::move(focus), activity);
    }
    std::set<std::string> found(const ContextSearch& s, const std::string& query = "보고서") {
        return ids(s.search(query, 0, SeededRecords::kNow + 1));
    }
};

TEST_F(ContextSearchTest, accessFollowsProjectFocusAndSwitch) {
    const auto obs = [](std::int64_t id) { return "observation:" + std::to_string(id); };
    const std::vector<std::string> probes = {
        obs(seed.reportObservation), obs(seed.secretObservation), obs(seed.looseObservation),
        "card:" + std::to_string(seed.reportCard), "card:" + std::to_string(seed.secretCard),
        "digest:" + std::to_string(seed.digest), "chat:" + std::to_string(seed.chat),
        "recording:" + std::to_string(seed.recording), "node:" + std::to_string(seed.report),
        "message:" + seed.pastMessage};
    struct Case {
        const char* name;
        std::optional<std::string> project;
        std::vector<ChatFocus> focus;
        bool activity;
        std::vector<bool> visible;  // in the order of the probes
    };
    const Case cases[] = {
        {"no project", std::nullopt, {}, true, {1, 0, 1, 1, 0, 1, 1, 1, 1, 1}},
        {"private project", seed.privateProject, {}, true, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"open project", seed.openProject, {}, true, {1, 0, 1, 1, 0, 1, 1, 1, 1, 1}},
        {"deleted project", "gone", {}, true, {1, 0, 1, 1, 0, 1, 1, 1, 1, 1}},
        {"theme focus", std::nullopt, {{K::theme, "theme:report", "보고서 작업"}}, true, {1, 0, 0, 1, 0, 1, 1, 1, 1, 0}},
        {"focus on a hidden task", std::nullopt, {{K::task, "task:secret", "비밀"}}, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"activity off", std::nullopt, {}, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto s = search(c.project, c.focus, c.activity);
        const auto hits = found(s);
        const auto shortHits = found(s, "보고");  // a word too short for trigrams
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(hits.contains(probes[i]), c.visible[i]) << c.name << ": search " << probes[i];
            EXPECT_EQ(shortHits.contains(probes[i]), c.visible[i]) << c.name << ": short search " << probes[i];
            // Reading obeys the same rules as searching.
            EXPECT_EQ(!s.read(probes[i], 1).empty(), c.visible[i]) << c.name << ": read " << probes[i];
        }
    }
}

TEST_F(ContextSearchTest, sharedNodesStayVisibleAndHiddenOnesDoNot) {
    const auto open = search();
    const auto neighbours = ids(open.read("node:" + std::to_string(seed.app), 1));
    EXPECT_TRUE(neighbours.contains("node:" + std::to_string(seed.app)));
    EXPECT_TRUE(neighbours.contains("node:" + std::to_string(seed.reportSession)));
    EXPECT_FALSE(neighbours.contains("node:" + std::to_string(seed.secretSession)));
    EXPECT_TRUE(open.read("node:" + std::to_string(seed.secret), 1).empty());

    seed.db().read([&](Connection& c) {
        const auto a = open.access(c, true);
        EXPECT_FALSE(a.strict);
        EXPECT_FALSE(a.tasks->contains(seed.secret));
        EXPECT_TRUE(a.nodes->contains(seed.app));
        EXPECT_FALSE(a.nodes->contains(seed.secretSession));
        EXPECT_EQ(ContextSearch::restriction("id", std::set<std::int64_t>{}), " AND 0");
        EXPECT_EQ(ContextSearch::taskRestriction("t", {std::set<std::int64_t>{}, std::set<std::int64_t>{}, false}),
                  " AND (t IS NULL)");
    });
}

TEST_F(ContextSearchTest, shortQueriesFallBackToSubstrings) {
    const auto [trigram, phrase] = ContextSearch::match("보고서 \"초안\"", "idx", "id", "x");
    EXPECT_EQ(trigram, "id IN (SELECT rowid FROM idx WHERE idx MATCH ?)");
    EXPECT_EQ(phrase, "\"보고서\" OR \"\"\"초안\"\"\"");
    const auto [substring, whole] = ContextSearch::match("보고서 표", "idx", "id", "x");
    EXPECT_EQ(substring, "instr(search_fold(x), search_fold(?)) > 0");
    EXPECT_EQ(whole, "보고서 표");

    const auto s = search();
    const auto two = found(s, "메뉴");  // two characters: the substring test
    EXPECT_TRUE(two.contains("observation:" + std::to_string(seed.looseObservation)));
    EXPECT_FALSE(two.contains("observation:" + std::to_string(seed.reportObservation)));
    // The window title alone finds screen text too.
    EXPECT_TRUE(found(s, "분기 보고서 초안").contains("observation:" + std::to_string(seed.reportObservation)));
    // A past message is found through its conversation's title as well.
    ChatStore store(seed.db());
    ChatConversation titled;
    titled.title = "분기결산 논의";
    ConversationMessage question(titled.id, "user", "내용", "complete");
    ConversationMessage running(titled.id, "assistant", "분기결산 초안", "running");
    question.createdAt = running.createdAt = SeededRecords::kNow - SeededRecords::kDay;
    store.startTurn(titled, question, running);
    EXPECT_TRUE(found(s, "분기결산").contains("message:" + question.id));
    EXPECT_FALSE(found(s, "분기결산").contains("message:" + running.id));
    // An empty query admits the newest of every kind.
    EXPECT_TRUE(found(s, "").contains("message:" + seed.pastMessage));
    // Control characters separate words like blanks; a NUL no longer cuts the quoted phrase.
    const std::string controls("분기\0보고서\x01초안\x7f", 24);
    EXPECT_TRUE(found(s, controls).contains("observation:" + std::to_string(seed.reportObservation)));
}

TEST_F(ContextSearchTest, readingPagesThroughLongRecords) {
    ChatStore store(seed.db());
    ChatConversation conversation;
    conversation.title = "긴 대화";
    ConversationMessage question(conversation.id, "user", "질문", "complete");
    ConversationMessage answer(conversation.id, "assistant", std::string(30, 'a') + "끝", "complete");
    answer.createdAt = question.createdAt + 1;
    store.startTurn(conversation, question, answer);

    const auto s = search();
    const auto page = s.read("message:" + answer.id + ":7", 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].id, "message:" + answer.id + ":1");
    EXPECT_EQ(page[0].excerpt, std::string(30, 'a') + "끝\n\n[전체 32자 · 다음 시작 위치 33]");
    const auto beyond = s.read("message:" + answer.id, 40);
    EXPECT_EQ(beyond[0].excerpt, "\n[전체 32자 · 다음 시작 위치 40]");

    const auto whole = s.read("conversation:" + conversation.id, 1);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].title, "대화 · 긴 대화");
    EXPECT_NE(whole[0].excerpt.find("[message:" + question.id + "]\n질문"), std::string::npos);
    EXPECT_NE(whole[0].excerpt.find("[다음 메시지 위치 3."), std::string::npos);

    const auto recording = s.read("recording:" + std::to_string(seed.recording), 6);
    ASSERT_EQ(recording.size(), 1u);
    EXPECT_NE(recording[0].excerpt.find("1분 5초"), std::string::npos);
    EXPECT_NE(recording[0].excerpt.find("\n\n보고서 일정을 논의했다\n[전체 17자 · 다음 시작 위치 18]"), std::string::npos);

    for (const char* bad : {"node", "node:", "node:abc", "card:1x", "unknown:1"}) EXPECT_TRUE(s.read(bad, 1).empty()) << bad;
}

TEST_F(ContextSearchTest, periodSummaryFromTheLedger) {
    const auto calendar = PeriodCalendar::current();
    const auto from = SeededRecords::kNow - 7 * SeededRecords::kDay;
    const auto to = SeededRecords::kNow;
    const auto summary = search().summarize(from, to, std::nullopt, calendar);
    ASSERT_EQ(summary.size(), 1u);
    const auto& text = summary[0].excerpt;
    EXPECT_TRUE(summary[0].id.starts_with("usage:"));
    EXPECT_NE(text.find("업무별 시간 (합계 약 1시간):"), std::string::npos) << text;
    EXPECT_NE(text.find("- 분기 보고서 작성: 약 1시간, 1일 [node:" + std::to_string(seed.report) + "]"),
              std::string::npos);
    EXPECT_EQ(text.find("비밀"), std::string::npos);  // the private project's task stays out
    EXPECT_NE(text.find("업무 외·미배정: 약 10분"), std::string::npos);
    EXPECT_NE(text.find("- 매출 자료 — 약 30분 (res:sales)"), std::string::npos);
    EXPECT_NE(text.find("- LibreOffice Writer — 약 20분"), std::string::npos);
    EXPECT_NE(text.find("문제: 새로 생김 1건, 그중 해결 1건 · 나중에 할 일: 새로 생김 1건, 남음 1건"), std::string::npos);

    const auto focused = search(std::nullopt, {{K::theme, "theme:report", "보고서 작업"}}).summarize(from, to, std::nullopt, calendar);
    EXPECT_EQ(focused[0].excerpt.find("업무 외·미배정"), std::string::npos);

    const auto filtered = search().summarize(from, to, std::string("분기"), calendar);
    EXPECT_TRUE(filtered[0].id.ends_with(":task:quarterly-report"));
    const auto none = search().summarize(from, to, std::string("없는 업무"), calendar);
    EXPECT_TRUE(none[0].id.ends_with(":"));
    EXPECT_NE(none[0].excerpt.find("- 기록 없음"), std::string::npos);

    EXPECT_TRUE(search(std::nullopt, {}, false).summarize(from, to, std::nullopt, calendar).empty());
    const auto utc = PeriodCalendar("UTC");
    EXPECT_NO_THROW(search().summarize(0, 400 * SeededRecords::kDay, std::nullopt, utc));
    EXPECT_THROW(search().summarize(0, 401 * SeededRecords::kDay, std::nullopt, utc), ChatToolError);
}

// Days not yet consolidated, today among them, have no stored ledger rows:
// their time comes from the judged raw records, next to the frozen days.
TEST_F(ContextSearchTest, periodSummaryCountsDaysNotYetConsolidatedFromTheRawRecords) {
    const double from = SeededRecords::kNow - 3600;
    seed.db().write([&](Connection& c) {
        c.run("INSERT INTO batches(started_at, status) VALUES (?, 'ok')", SeededRecords::kNow);
        const auto batch = c.lastInsertRowid();
        for (double t = from; t < SeededRecords::kNow; t += 60)
            c.run("INSERT INTO observations (ts, trigger_kind, app_bundle, app_name, window_title, batch_id, task_id) "
                  "VALUES (?, 'periodic', 'org.libreoffice', 'LibreOffice', '분기 보고서 초안', ?, ?)",
                  t, batch, seed.report);
    });
    const auto calendar = PeriodCalendar::current();
    const auto today = search().summarize(from, SeededRecords::kNow, std::nullopt, calendar);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_NE(today[0].excerpt.find("- 분기 보고서 작성: 약 1시간 1분, 1일 [node:"), std::string::npos) << today[0].excerpt;
    EXPECT_EQ(today[0].excerpt.find("- 기록 없음"), std::string::npos);
    EXPECT_EQ(today[0].excerpt.find("동결"), std::string::npos);

    const auto week = search().summarize(SeededRecords::kNow - 7 * SeededRecords::kDay, SeededRecords::kNow,
                                         std::nullopt, calendar);
    EXPECT_NE(week[0].excerpt.find("- 분기 보고서 작성: 약 2시간 1분, 2일 [node:"), std::string::npos) << week[0].excerpt;
    EXPECT_NE(week[0].excerpt.find("그중 1일은 원문이 정리돼 동결된 수치"), std::string::npos);
}

TEST_F(ContextSearchTest, focusChoicesAndOutline) {
    const auto choices = search().focusChoices();
    ASSERT_EQ(choices.tasks.size(), 1u);  // the private task stays hidden outside its project
    EXPECT_EQ(choices.tasks[0].focus.key, "task:quarterly-report");
    EXPECT_EQ(choices.tasks[0].field, "보고서 작업");
    ASSERT_EQ(choices.themes.size(), 1u);
    EXPECT_EQ(choices.themes[0].taskCount, 1);

    EXPECT_FALSE(search().focusOutline());
    const auto outline = search(std::nullopt, {{K::theme, "theme:report", "보고서 작업"}, {K::task, "gone", "지운 업무"}}).focusOutline();
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->starts_with("selected: 분야 보고서 작업, 업무 지운 업무\ntasks:\n- 분기 보고서 작성 (분야 보고서 작업, 누적 약 2시간, 세션 1개, 마지막 활동 "))
        << *outline;
    EXPECT_EQ(*search(std::nullopt, {{K::task, "gone", "지운 업무"}}).focusOutline(),
              "selected: 업무 지운 업무\ntasks: none (찾을 수 없음)");
    EXPECT_TRUE(ContextSearch::exists({K::task, "task:secret", "다른 제목"}, seed.db()));
    EXPECT_FALSE(ContextSearch::exists({K::theme, "task:secret", "x"}, seed.db()));

    struct Case {
        double seconds;
        const char* phrase;
    };
    for (const auto& c : {Case{29, "약 0분"}, Case{30, "약 1분"}, Case{3599, "약 1시간"}, Case{3630, "약 1시간 1분"},
                          Case{7200, "약 2시간"}})
        EXPECT_EQ(ContextSearch::approximate(c.seconds), c.phrase) << c.seconds;
}

TEST_F(ContextSearchTest, rawRecordsSinceFollowsPruning) {
    EXPECT_FALSE(search().rawRecordsSince());
    seed.db().write([](Connection& c) {
        c.run("INSERT INTO consolidation_state VALUES ('text_pruned_until', '2025-11-30')");
    });
    EXPECT_EQ(search().rawRecordsSince(), "2025-12-01");
}

// Where an observation was (window title, address, path) and conversation
// titles are looked up through trigram indexes; what is found is still
// exactly what a substring test of the whole query finds, and it follows the
// rows as they change.
class PlaceSearchTest : public ::testing::Test {
protected:
    testing::TempDatabase t;
    TLDatabase& db = t.get();

    void observe(std::int64_t id, double ts, std::optional<std::string> title, std::optional<std::string> url,
                 std::optional<std::string> path) {
        db.write([&](Connection& c) {
            c.run("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title, url, doc_path) "
                  "VALUES (?, ?, 'focus', 'org.app', '앱', ?, ?, ?)",
                  id, ts, title, url, path);
        });
    }
    void converse(const std::string& id, const std::string& title, const std::string& text) {
        db.write([&](Connection& c) {
            c.run("INSERT INTO app_conversations(id, updated_at, payload) VALUES (?, 0, json_object('title', ?))", id,
                  title);
            c.run("INSERT INTO app_messages VALUES (?, ?, 10, json_object('status', 'complete', 'text', ?))",
                  "m-" + id, id, text);
        });
    }
    // The observations and messages found, newest first.
    std::vector<std::string> found(const std::string& query) {
        std::vector<std::string> out;
        for (const auto& s : ContextSearch(db, std::nullopt, {}, true).search(query, 0, 1e9))
            if (s.id.starts_with("observation:") || s.id.starts_with("message:")) out.push_back(s.id);
        return out;
    }
};

TEST_F(PlaceSearchTest, indexedLookupsFindWhatTheSubstringTestFinds) {
    observe(1, 100, "분기 보고서 초안 - 메모", std::nullopt, std::nullopt);
    observe(2, 200, "Inbox", "https://mail.example.com/Report?id=7", std::nullopt);
    observe(3, 300, std::nullopt, std::nullopt, "/home/me/문서/보고서.hwp");
    observe(4, 400, "주간 보고서류", "https://intra.example.com/x", std::nullopt);
    observe(5, 500, "Ärger im Büro", std::nullopt, std::nullopt);
    converse("c1", "분기결산 논의", "내용");
    converse("c2", "Quarterly REVIEW", "본문");
    converse("c3", "잡담", "휴가 일정은 Q3");
    const struct {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"보고서", {"observation:4", "observation:3", "observation:1"}},
        {"report", {"observation:2"}},                // letters compared without case, as lower() does
        {"보고서류 https", {"observation:4"}},          // across the title and the address
        {"Ärger", {"observation:5"}},
        {"ärger", {}},                                // lower() leaves non-ASCII letters as they are
        {"보고", {"observation:4", "observation:3", "observation:1"}},  // two characters: no trigram
        {"분기결산", {"message:m-c1"}},
        {"review", {"message:m-c2"}},
        {"결산", {"message:m-c1"}},
        {"휴가", {"message:m-c3"}},
        {"메모 q3", {"message:m-c3"}},  // any short word of a message; the whole query of a place
        {"\"보고서\"", {}},                            // quotes are text, never index syntax
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.query), c.found) << c.query;

    db.write([](Connection& c) {
        c.run("UPDATE observations SET window_title = '회의록', url = 'https://docs.example.com/보고서' WHERE id = 1");
        c.run("UPDATE observations SET doc_path = NULL WHERE id = 3");
        c.run("DELETE FROM observations WHERE id = 4");
        c.run("UPDATE app_conversations SET payload = json_object('title', '연간 계획') WHERE id = 'c1'");
        c.run("DELETE FROM app_conversations WHERE id = 'c2'");
    });
    EXPECT_EQ(found("보고서"), std::vector<std::string>{"observation:1"});
    EXPECT_EQ(found("분기결산"), std::vector<std::string>{});
    EXPECT_EQ(found("연간 계획"), std::vector<std::string>{"message:m-c1"});
    EXPECT_EQ(found("review"), std::vector<std::string>{});
}

// Few candidates are fetched from the indexes and sorted, many are read
// newest first from the window: both give the same ten, ties by id, for
// long and short words alike.
TEST_F(PlaceSearchTest, manyCandidatesGiveTheNewestAsFewDo) {
    for (const std::int64_t rows : {40, 6000}) {
        db.write([&](Connection& c) {
            c.run("DELETE FROM observations");
            for (std::int64_t i = 1; i <= rows; ++i)
                c.run("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title) "
                      "VALUES (?, ?, 'focus', 'org.app', '앱', ?)",
                      i, 1000.0 + static_cast<double>(i / 2), "공통창 " + std::to_string(i));
        });
        std::vector<std::string> newest;
        for (std::int64_t i = rows; i > rows - 10; --i) newest.push_back("observation:" + std::to_string(i));
        EXPECT_EQ(found("공통창"), newest) << rows;
        EXPECT_EQ(found("통창"), newest) << rows;  // pairs, not trigrams
    }
}

// Queries too short for trigrams read the window newest first and test each
// row's screen text and place outside SQL: the rows, their order and their
// texts are those of the database's own substring test.
TEST_F(PlaceSearchTest, shortQueriesFindWhatTheDatabasesSubstringTestFinds) {
    db.write([](Connection& c) {
        c.exec("INSERT INTO text_snapshots(id, hash, source, text, created_at) VALUES "
               "(1, 'a', 'ax', '다음 주 휴가 신청서 제출', 0), (2, 'b', 'ax', 'Please EDIT the draft', 0), "
               "(3, 'c', 'ax', '끝에 오는 글자 가', 0)");
    });
    const auto observeText = [&](std::int64_t id, double ts, std::optional<std::string> title, std::int64_t text) {
        observe(id, ts, std::move(title), std::nullopt, std::nullopt);
        db.write([&](Connection& c) { c.run("UPDATE observations SET text_id = ? WHERE id = ?", text, id); });
    };
    observeText(1, 100, "Weekly Sync", 1);
    observe(2, 200, "Ärger", "https://ex.com/AB", std::nullopt);
    observe(3, 300, std::nullopt, std::nullopt, "/home/me/휴가.hwp");
    observe(4, 400, "계획 a", "b.example", std::nullopt);  // "a b" only across title and address
    observeText(5, 500, std::nullopt, 3);
    observeText(6, 600, "메모", 2);
    observeText(7, 2e9, "휴가 계획", 1);  // after the window
    for (std::int64_t i = 0; i < 14; ++i)  // more than ten, in ties of three
        observe(10 + i, 700 + static_cast<double>(i / 3), "창 " + std::to_string(i), std::nullopt, std::nullopt);

    const auto substringTest = [&](const std::string& query) {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT o.id FROM observations o LEFT JOIN text_snapshots t ON t.id = o.text_id "
                               "WHERE o.ts >= 0 AND o.ts <= 1e9 AND (instr(lower(COALESCE(t.text, '')), lower(?1)) > 0 "
                               "OR instr(lower(COALESCE(o.window_title, '') || ' ' || COALESCE(o.url, '') || ' ' || "
                               "COALESCE(o.doc_path, '')), lower(?1)) > 0) ORDER BY o.ts DESC, o.id DESC LIMIT 10");
            q.bind(1, query);
            std::vector<std::string> out;
            while (q.step()) out.push_back("observation:" + std::to_string(q.int64(0)));
            return out;
        });
    };
    const struct {
        const char* query;
        bool hits;
    } cases[] = {
        {"휴가", true},   {"가", true},   {"ab", true}, {"AB", true}, {"ed", true},  {"a b", true},
        {"창", true},     {"Ä", true},    {"ä", false}, {"없음", false}, {"zq", false}, {" 휴가 ", true},
    };
    for (const auto& c : cases) {
        const auto expected = substringTest(Text::trimmed(c.query));
        EXPECT_EQ(!expected.empty(), c.hits) << c.query;
        std::vector<std::string> observations;
        for (const auto& id : found(c.query))
            if (id.starts_with("observation:")) observations.push_back(id);
        EXPECT_EQ(observations, expected) << c.query;
    }

    // Messages: any short word in the text and title, or the whole query in the title.
    converse("c1", "Quarterly REVIEW", "본문 AB");
    converse("c2", "잡담", "휴가 일정은 Q3");
    db.write([](Connection& c) {
        c.exec("INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c3', 0, json_object('x', 1));"
               "INSERT INTO app_messages VALUES ('m-c3', 'c3', 10, json_object('status', 'complete', 'text', '휴가'))");
    });
    const struct {
        const char* query;
        std::vector<std::string> found;
    } messageCases[] = {
        {"휴가", {"message:m-c2"}},  // never through a conversation without a title
        {"ab", {"message:m-c1"}},
        {"q3 re", {"message:m-c2", "message:m-c1"}},  // "re" from the title; ties newest row first
        {"잡담", {"message:m-c2"}},
        {"ly r", {"message:m-c1"}},  // the whole query in the title
        {"담 휴", {"message:m-c2"}},
        {"일정표", {}},
    };
    for (const auto& c : messageCases) {
        std::vector<std::string> messages;
        for (const auto& id : found(c.query))
            if (id.starts_with("message:")) messages.push_back(id);
        EXPECT_EQ(messages, c.found) << c.query;
    }

    const auto sources = ContextSearch(db, std::nullopt, {}, true).search("휴가", 0, 1e9);
    const auto hit = std::find_if(sources.begin(), sources.end(), [](const auto& s) { return s.id == "observation:1"; });
    ASSERT_NE(hit, sources.end());
    EXPECT_EQ(hit->title, "앱 · Weekly Sync");
    EXPECT_TRUE(hit->excerpt.ends_with("\n다음 주 휴가 신청서 제출")) << hit->excerpt;
    const auto place = std::find_if(sources.begin(), sources.end(), [](const auto& s) { return s.id == "observation:3"; });
    ASSERT_NE(place, sources.end());
    EXPECT_EQ(place->title, "앱 · 활동");
    EXPECT_EQ(place->location, "/home/me/휴가.hwp");
    EXPECT_TRUE(place->excerpt.ends_with("\n화면 텍스트 없음")) << place->excerpt;
}

// Graph nodes, the coding assistant's messages, digests and recordings:
// a short word finds, through each table's bigram index, the rows and the
// order the database's own substring test over the window gives, limits
// included, for rows the index names few and many times alike.
TEST_F(PlaceSearchTest, shortWordsInEverySectionFindWhatTheSubstringTestFinds) {
    db.write([](Connection& c) {
        c.run("INSERT INTO nodes(id, label, key, title, props, created_at, updated_at) VALUES "
              "(1, 'Task', 'task:a', '휴가 준비', '{}', 10, 10), (2, 'Topic', 'topic:b', '일정', '{\"note\":\"휴가\"}', 20, 20), "
              "(3, 'TaskType', 'type:c', '휴가 유형', '{}', 30, 30), (4, 'Topic', 'topic:d', '휴가', '{}', 2e9, 2e9)");
        for (int i = 0; i < 14; ++i)
            c.run("INSERT INTO nodes(label, key, title, props, created_at, updated_at) VALUES ('Topic', ?, ?, '{}', ?, ?)",
                  "topic:many" + std::to_string(i), "많은 휴가 " + std::to_string(i), 100.0 + i, 100.0 + i);
        c.run("INSERT INTO chat_messages(ts, tool, session_id, cwd, text, ingested_at) VALUES "
              "(10, 'claude', 's', '/home/me/휴가', '고쳐 줘', 0), (20, 'claude', 's', NULL, 'Fix the EDit box', 0), "
              "(2e9, 'claude', 's', NULL, '휴가 가요', 0)");
        c.run("INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, metrics, "
              "anchors, status, prompt_version, input_hash, created_at) VALUES "
              "('day', '1', 0, 50, 'UTC', 'task:a', '하루 요약', '휴가 계획을 세움', '{}', '{}', '[]', 'ok', 1, 'h', 0), "
              "('day', '2', 50, 100, 'UTC', 'task:a', 'Edit day', '본문', '{}', '{}', '[]', 'ok', 1, 'h', 0), "
              "('day', '3', 50, 100, 'UTC', 'task:none', '휴가', '본문', '{}', '{}', '[]', 'ok', 1, 'h', 0)");
        c.run("INSERT INTO recordings(started_at, ended_at, audio_path, title, summary, transcript, status) VALUES "
              "(10, 20, 'a', '회의', NULL, '다음 주 휴가 이야기', 'ready'), (30, 40, 'b', '휴가 회의', NULL, '  ', 'ready'), "
              "(50, 60, 'c', NULL, 'ED 요약', '본문', 'ready'), (70, 80, 'd', '휴가', NULL, '본문', 'failed')");
    });
    const auto substringTest = [&](const std::string& sql, const std::string& query, const std::string& kind) {
        return db.read([&](Connection& c) {
            auto q = c.prepare(sql);
            q.bind(1, query);
            std::vector<std::string> out;
            while (q.step()) out.push_back(kind + ":" + std::to_string(q.int64(0)));
            return out;
        });
    };
    const auto expected = [&](const std::string& query) {
        std::vector<std::string> out;
        for (auto& id : substringTest("SELECT id FROM nodes WHERE label NOT IN ('TaskType', 'ResourceType') AND "
                                      "updated_at >= 0 AND created_at <= 1e9 AND instr(lower(" +
                                          Migrations::nodeSearchText("nodes") +
                                          "), lower(?1)) > 0 ORDER BY updated_at DESC LIMIT 12",
                                      query, "node"))
            out.push_back(id);
        for (auto& id : substringTest("SELECT d.id FROM digests d JOIN nodes t ON t.label = 'Task' AND t.key = d.task_key "
                                      "WHERE d.period_end > 0 AND d.period_start <= 1e9 AND instr(lower(" +
                                          Migrations::digestSearchText("d") +
                                          "), lower(?1)) > 0 ORDER BY d.period_start DESC, d.level DESC LIMIT 8",
                                      query, "digest"))
            out.push_back(id);
        for (auto& id : substringTest("SELECT id FROM chat_messages WHERE ts >= 0 AND ts <= 1e9 AND instr(lower(" +
                                          Migrations::chatMessageSearchText("chat_messages") +
                                          "), lower(?1)) > 0 ORDER BY ts DESC LIMIT 8",
                                      query, "chat"))
            out.push_back(id);
        for (auto& id : substringTest("SELECT id FROM recordings WHERE status = 'ready' AND trim(transcript) != '' AND "
                                      "started_at <= 1e9 AND COALESCE(ended_at, started_at) >= 0 AND instr(lower(" +
                                          Migrations::recordingSearchText("recordings") +
                                          "), lower(?1)) > 0 ORDER BY started_at DESC LIMIT 6",
                                      query, "recording"))
            out.push_back(id);
        return out;
    };
    for (const char* query : {"휴가", "휴", "ed", "EDI", "요약", "없음", "가 이"}) {
        std::vector<std::string> sections;
        for (const auto& s : ContextSearch(db, std::nullopt, {}, true).search(query, 0, 1e9))
            for (const char* kind : {"node:", "digest:", "chat:", "recording:"})
                if (s.id.starts_with(kind)) sections.push_back(s.id);
        EXPECT_EQ(sections, expected(query)) << query;
    }
    EXPECT_EQ(expected("휴가").size(), 12u + 1u + 1u + 1u);  // nodes up to the limit; one of every other kind
}

// A control character of a stored text is a blank to search, as the query's
// own control characters are: a title holding a tab is found by its own
// text, through the short-word path and the long-word one alike.
TEST_F(PlaceSearchTest, controlCharactersAreBlanksOnBothSides) {
    observe(1, 100, "메모 \"\tx 끝", std::nullopt, std::nullopt);
    observe(2, 200, "줄\n바꿈", std::nullopt, std::nullopt);
    observe(3, 300, "주간보고서\t초안정리", std::nullopt, std::nullopt);
    converse("c1", "연간계획\t검토회의", "본문");
    db.write([](Connection& c) {
        c.run("INSERT INTO nodes(label, key, title, props, created_at, updated_at) VALUES "
              "('Topic', 'topic:tab', '메모 \"\tx', '{}', 100, 100)");
    });
    const struct {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"\"\tx", {"observation:1"}},
        {"\" x", {"observation:1"}},
        {"줄\n바꿈", {"observation:2"}},
        {"줄 바꿈", {"observation:2"}},
        {"보고서 초안정", {"observation:3"}},
        {"보고서\t초안정", {"observation:3"}},
        {"연간계획 검토회의", {"message:m-c1"}},
        {"줄바꿈", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.query), c.found) << c.query;
    bool node = false;
    for (const auto& s : ContextSearch(db, std::nullopt, {}, true).search("\"\tx", 0, 1e9))
        node |= s.title == NodeLabel::kindName("Topic") + " · 메모 \"\tx";
    EXPECT_TRUE(node);
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

TEST(ChatTools, catalogueFollowsTheScope) {
    testing::TempDatabase db;
    const auto names = [&](ChatScope scope) {
        std::vector<std::string> out;
        for (const auto& s : ChatTools(db.get(), std::move(scope)).specs()) out.push_back(s.name);
        return out;
    };
    ChatScope off;
    off.useActivity = false;
    EXPECT_TRUE(names(off).empty());
    ChatScope library = off;
    library.libraryIDs = {"X"};
    EXPECT_EQ(names(library), (std::vector<std::string>{"search_library", "read_library"}));
    ChatScope project = off;
    project.projectID = "P";
    EXPECT_EQ(names(project).size(), 5u);

    const auto spec = ChatTools::spec("search_context", "d", {{"to", "a"}, {"query", "b"}, {"from", "c"}});
    EXPECT_EQ(spec.parameters.find("required")->dump(), R"(["from","query","to"])");
    EXPECT_EQ(spec.parameters.find("additionalProperties")->boolValue(), false);

    const ChatTools tools(db.get(), off);
    try {
        tools.execute({"1", "search_context", "{}"});
        ADD_FAILURE();
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "허용하지 않은 도구입니다: search_context");
    }
    const ChatTools open(db.get(), ChatScope{}, {}, [] { return 1'765'000'000.0; });
    EXPECT_EQ(open.execute({"1", "search_context", "{}"}).text, "[]");
    EXPECT_ANY_THROW(open.execute({"1", "search_context", R"({"query":2})"}));
    for (const char* bad : {"지난주", "2024-02-31", "2024-5-10"}) {
        try {
            open.execute({"1", "summarize_period", nlohmann::json{{"from", bad}}.dump()});
            ADD_FAILURE() << bad;
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.message(), "날짜는 YYYY-MM-DD로 입력하세요.") << bad;
        }
    }
    try {
        open.execute({"1", "summarize_period", R"({"from":"2024-05-11","to":"2024-05-10"})"});
        ADD_FAILURE();
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "시작일이 종료일보다 늦습니다.");
    }
    EXPECT_NO_THROW(open.execute({"1", "summarize_period", R"({"from":"2024-05-10","to":"2024-05-10"})"}));
}

}  // namespace
}  // namespace tessaloom
