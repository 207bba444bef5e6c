#include "support/TestSupport.hpp"

#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tessaloom;
using namespace tessaloom::testing;
using Item = DigestContent::Item;

namespace {

Digest digestOf(const std::string& task, const std::string& period = "2026-W10", double end = 200) {
    Digest d;
    d.level = PeriodCalendar::Level::week;
    d.period = period;
    d.periodStart = 100;
    d.periodEnd = end;
    d.tz = "UTC";
    d.taskKey = task;
    d.title = "old title";
    d.body = "body of " + task;
    d.status = Digest::Status::verified;
    d.promptVersion = 1;
    d.inputHash = "h";
    d.createdAt = 5;
    d.verifiedAt = 6;
    return d;
}

}  // namespace

TEST(DigestContent, readsLenientlyListByList) {
    const auto c = DigestContent::fromJSON(
        R"({"summary":"x","progress":[{"text":"a","status":"evidenced","anchors":["r1"]},{"text":5}],)"
        R"("problems":[{"text":"b","state":"open"}]})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->summary, "x");
    EXPECT_TRUE(c->progress.empty());
    EXPECT_EQ(c->problems, (std::vector<Item>{{"b", std::nullopt, "open", {}}}));
    EXPECT_TRUE(c->openItems.empty() && c->decisions.empty() && c->numbersUsed.empty());

    EXPECT_EQ(DigestContent::fromJSON("{}"), DigestContent{});
    EXPECT_EQ(DigestContent::fromJSON(R"({"summary":null,"open_items":null})"), DigestContent{});
    EXPECT_EQ(DigestContent::fromJSON(R"({"decisions":[{"text":"d","anchors":"r1"}]})")->decisions,
              (std::vector<Item>{{"d", std::nullopt, std::nullopt, {}}}));
    EXPECT_TRUE(DigestContent::fromJSON(R"({"numbers_used":[{"name":"n","value":"3"}]})")->numbersUsed.empty());
    EXPECT_FALSE(DigestContent::fromJSON(R"({"summary":3})"));
    EXPECT_FALSE(DigestContent::fromJSON("not json"));
}

TEST(DigestContent, encodesSortedWithOptionalStatesLeftOut) {
    DigestContent c;
    c.summary = "a/b 요약";
    c.progress = {{"p", std::nullopt, std::nullopt, {"k"}}};
    EXPECT_EQ(c.json(),
              R"({"decisions":[],"numbers_used":[],"open_items":[],"problems":[],)"
              R"("progress":[{"anchors":["k"],"text":"p"}],"summary":"a/b 요약"})");
    EXPECT_EQ(DigestContent::fromJSON(c.json()), c);

    // A model's non-finite number is never stored as null.
    c.numbersUsed = {{"n", std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(c.json(), JSONError);
    DigestMetrics m;
    m.activeSeconds = std::nan("");
    EXPECT_THROW(m.json(), JSONError);
}

TEST(DigestMetrics, readsStrictlyAndAddsUp) {
    DigestMetrics m;
    m.activeSeconds = 3600;
    m.days = {{"2026-03-02", 3600}};
    m.resources = {{"k", "K", 1.5}};
    m.sessions = 2;
    EXPECT_EQ(m.json(),
              R"({"active_seconds":3600,"ai_requests":0,"apps":[],"days":[{"day":"2026-03-02","seconds":3600}],)"
              R"("files_new":0,"later_new":0,"later_open":0,"problems_new":0,"problems_resolved":0,)"
              R"("resources":[{"key":"k","seconds":1.5,"title":"K"}],"sessions":2})");
    EXPECT_EQ(DigestMetrics::fromJSON(m.json()), m);
    auto missing = JSONValue::parse(m.json());
    auto object = *missing.objectValue();
    object.erase("files_new");
    EXPECT_FALSE(DigestMetrics::fromJSON(JSONValue(object).dump()));
    EXPECT_FALSE(DigestMetrics::fromJSON("{}"));

    DigestMetrics a, b;
    a.days = {{"2026-09-23", 600}, {"2026-09-21", 300}};
    b.days = {{"2026-09-21", 60}};
    a.resources = {{"k1", "A", 100}};
    b.resources = {{"k1", "B", 50}, {"k2", "C", 150}};
    for (int i = 0; i < 4; ++i) {
        a.apps.push_back({"a" + std::to_string(i), "", double(i)});
        b.apps.push_back({"b" + std::to_string(i), "", double(10 + i)});
    }
    a.sessions = 1;
    b.sessions = 2;
    const auto sum = a.adding(b);
    EXPECT_EQ(sum.days, (std::vector<DigestMetrics::DayShare>{{"2026-09-21", 360}, {"2026-09-23", 600}}));
    EXPECT_EQ(sum.resources, (std::vector<DigestMetrics::Share>{{"k1", "A", 150}, {"k2", "C", 150}}));
    ASSERT_EQ(sum.apps.size(), 5u);
    EXPECT_EQ(sum.apps.front().key, "b3");
    EXPECT_EQ(sum.apps.back().key, "a3");
    EXPECT_EQ(sum.sessions, 3);
    EXPECT_EQ(DigestMetrics{}.adding(DigestMetrics{}), DigestMetrics{});
}

TEST(DigestStore, savesInPlaceAndReadsEveryOrder) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        const auto id = DigestStore::save(c, digestOf("A"));
        auto again = digestOf("A");
        again.body = "second";
        again.createdAt = 99;
        again.verifiedAt.reset();
        EXPECT_EQ(DigestStore::save(c, again), id);
        const auto stored = DigestStore::digest(c, id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->body, "second");
        EXPECT_EQ(stored->createdAt, 5);
        EXPECT_EQ(stored->verifiedAt, std::nullopt);

        auto month = digestOf("A", "2026-03");
        month.level = PeriodCalendar::Level::month;
        DigestStore::save(c, month);
        const auto list = DigestStore::list(c, "A");
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].level, PeriodCalendar::Level::week);

        DigestStore::save(c, digestOf("B"));
        EXPECT_EQ(DigestStore::recent(c, std::string("2026-W10"), 1).size(), 2u);
        EXPECT_EQ(DigestStore::recent(c, std::nullopt, 1).size(), 1u);
        EXPECT_EQ(DigestStore::byTask(c, PeriodCalendar::Level::week, "2026-W10").size(), 2u);

        // Unknown level or status texts hide a row; bad JSON columns read empty.
        c.run("UPDATE digests SET status = 'weird' WHERE task_key = 'B'");
        EXPECT_FALSE(DigestStore::find(c, PeriodCalendar::Level::week, "2026-W10", "B"));
        c.run("UPDATE digests SET metrics = '{}', structured = 'x', anchors = '[1]' WHERE id = ?", id);
        const auto loose = DigestStore::digest(c, id);
        EXPECT_EQ(loose->metrics, DigestMetrics{});
        EXPECT_EQ(loose->content, DigestContent{});
        EXPECT_EQ(loose->body, "second");
    });
}

TEST(DigestStore, editsAreKeptFromALaterNarration) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        auto draft = digestOf("A");
        draft.status = Digest::Status::draft;
        draft.verifiedAt.reset();
        const auto id = DigestStore::save(c, draft);
        DigestStore::edit(c, id, "user text", 70);
        auto edited = DigestStore::digest(c, id);
        EXPECT_EQ(edited->status, Digest::Status::edited);
        EXPECT_EQ(edited->verifiedAt, 70);

        EXPECT_EQ(DigestStore::saveUnlessEdited(c, digestOf("A")), std::nullopt);
        EXPECT_EQ(DigestStore::digest(c, id)->body, "user text");
        EXPECT_TRUE(DigestStore::saveUnlessEdited(c, digestOf("B")));

        const auto verified = DigestStore::save(c, digestOf("C"));
        DigestStore::edit(c, verified, "x", 70);
        EXPECT_EQ(DigestStore::digest(c, verified)->verifiedAt, 6);
    });
}

TEST(DigestRenderer, body) {
    DigestMetrics none;
    EXPECT_EQ(DigestRenderer::body({}, none), "**수치** 작업 0분");
    DigestMetrics brief;
    brief.activeSeconds = 20;
    EXPECT_EQ(DigestRenderer::body({}, brief), "**수치** 작업 1분 미만");

    DigestContent c;
    c.summary = "요약문";
    c.progress = {{"a", "evidenced", {}, {}}, {"b", "requested", {}, {}}, {"c", "in_progress", {}, {}},
                  {"d", std::nullopt, {}, {}}};
    c.problems = {{"p", {}, "resolved", {}}, {"q", {}, "open", {}}, {"r", {}, std::nullopt, {}}};
    c.openItems = {{"o", {}, {}, {}}};
    c.decisions = {{"x", {}, {}, {}}};
    DigestMetrics m;
    m.activeSeconds = 5400;
    m.sessions = 3;
    m.aiRequests = 2;
    for (int i = 1; i <= 7; ++i) m.resources.push_back({"k", "R" + std::to_string(i), 600});
    EXPECT_EQ(DigestRenderer::body(c, m),
              "**요약** 요약문\n\n"
              "**한 일**\n- [근거 있음] a\n- [요청됨] b\n- [진행 중] c\n- [진행 중] d\n\n"
              "**문제**\n- [해결] p\n- [미해결] q\n- [미해결] r\n\n"
              "**남은 일**\n- o\n\n**결정**\n- x\n\n"
              "**수치** 작업 약 1시간 30분 · 세션 3개 · AI 도구 요청 2건\n"
              "- 많이 쓴 자료: R1 (약 10분), R2 (약 10분), R3 (약 10분), R4 (약 10분), R5 (약 10분)");
    EXPECT_EQ(Digest::titleFor(PeriodCalendar::Level::week, "Flask 웹앱 개발", "2026-W39"),
              "주간 요약 · Flask 웹앱 개발 · 2026-W39");
}

TEST(DigestStore, taskMergeMovesCombinesOrDropsDigests) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphTx(c).upsertNode("Task", "B", std::nullopt, "업무 B", {}, 1);
        // Only A has W09: re-homed under B's key and title.
        const auto onlyA = DigestStore::save(c, digestOf("A", "2026-W09"));
        // Both have W10 in an unsealed period: both go, the next run rebuilds it.
        DigestStore::save(c, digestOf("A", "2026-W10", 1e12));
        DigestStore::save(c, digestOf("B", "2026-W10", 1e12));
        // Both have W11, unsealed, but the user edited B's: it stays, A's is folded in.
        auto a11 = digestOf("A", "2026-W11", 1e12);
        a11.status = Digest::Status::draft;
        DigestStore::save(c, a11);
        const auto b11 = DigestStore::save(c, digestOf("B", "2026-W11", 1e12));
        DigestStore::edit(c, b11, "my notes", 7);
        // Both have W12, unsealed, and the user edited A's, the merged one:
        // its text stays too, under B.
        const auto a12 = DigestStore::save(c, digestOf("A", "2026-W12", 1e12));
        DigestStore::edit(c, a12, "notes on A", 7);
        DigestStore::save(c, digestOf("B", "2026-W12", 1e12));
        // Both have W08, sealed: combined into B's.
        ConsolidationStore::set(ConsolidationStore::Key::sealedUntil, "2030-01-01", c);
        auto a8 = digestOf("A", "2026-W08");
        a8.content.summary = "A sum";
        a8.content.progress.assign(3, Item{"a", "in_progress", {}, {"ka"}});
        a8.anchors = {"z", "a"};
        auto b8 = digestOf("B", "2026-W08");
        b8.content.summary = "B sum";
        b8.content.progress.assign(9, Item{"b", "in_progress", {}, {"kb"}});
        b8.anchors = {"m"};
        b8.metrics.activeSeconds = 60;
        a8.metrics.activeSeconds = 120;
        DigestStore::save(c, a8);
        DigestStore::save(c, b8);

        DigestStore::mergeTask("A", "B", 0, c);

        EXPECT_TRUE(DigestStore::list(c, "A").empty());
        const auto moved = DigestStore::digest(c, onlyA);
        EXPECT_EQ(moved->taskKey, "B");
        EXPECT_EQ(moved->title, "주간 요약 · 업무 B · 2026-W09");
        EXPECT_EQ(moved->body, "body of A");
        EXPECT_FALSE(DigestStore::find(c, PeriodCalendar::Level::week, "2026-W10", "B"));

        const auto w11 = DigestStore::find(c, PeriodCalendar::Level::week, "2026-W11", "B");
        ASSERT_TRUE(w11);
        EXPECT_EQ(w11->body, "my notes\n\nbody of A");
        // Still the user's: a draft would be narrated over by the next run.
        EXPECT_EQ(w11->status, Digest::Status::edited);

        const auto w12 = DigestStore::find(c, PeriodCalendar::Level::week, "2026-W12", "B");
        ASSERT_TRUE(w12);
        EXPECT_EQ(w12->body, "body of B\n\nnotes on A");
        EXPECT_EQ(w12->status, Digest::Status::edited);

        const auto w8 = DigestStore::find(c, PeriodCalendar::Level::week, "2026-W08", "B");
        ASSERT_TRUE(w8);
        EXPECT_EQ(w8->content.summary, "B sum A sum");
        EXPECT_EQ(w8->content.progress.size(), 8u);
        EXPECT_EQ(w8->content.progress.back().text, "b");
        EXPECT_EQ(w8->anchors, (std::vector<std::string>{"a", "m", "z"}));
        EXPECT_EQ(w8->metrics.activeSeconds, 180);
        EXPECT_EQ(w8->status, Digest::Status::verified);
        EXPECT_EQ(w8->body, DigestRenderer::body(w8->content, w8->metrics));
    });
}
