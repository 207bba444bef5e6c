// The weekly review over a real migrated database: proposals planned from a
// scripted model's merge_tasks and tidy_graph answers and the short-session
// rule, stored and reduced by dismissals, and carried out in one write.
#include "UpkeepTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Upkeep/ReviewStore.hpp"
#include "TessaloomCore/Upkeep/WeeklyReview.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tessaloom {
namespace {

using testing::TempDatabase;
using testing::UpkeepModel;
using Kind = ReviewProposal::Kind;
using Payload = ReviewProposal::Payload;

// 2026-03-10 00:00:00 UTC; every day of these tests is a UTC day.
constexpr double kDay = 1'773'100'800;
constexpr double kNow = kDay + 20 * 3600;
constexpr const char* kZone = "UTC";

struct ReviewWorld {
    TempDatabase db;

    std::int64_t node(const char* label, const std::string& key, const std::string& title,
                      JSONValue::Object props = {}, std::optional<std::string> subtype = std::nullopt) {
        return db.get().write([&](Connection& c) {
            return GraphTx(c).upsertNode(label, key, subtype, title, props, kNow - 100);
        });
    }
    std::int64_t task(const std::string& key, const std::string& title = {}) {
        return node("Task", key, title.empty() ? key : title, {{"last_active", kNow - 50}});
    }
    std::int64_t session(const std::string& key, std::int64_t task, double start, double end, std::optional<double> active) {
        JSONValue::Object props{{"start", start}, {"end", end}};
        if (active) props["active_seconds"] = *active;
        const auto id = node("Session", key, key, props);
        edge(id, task, "PART_OF");
        return id;
    }
    void edge(std::int64_t src, std::int64_t dst, const char* type, double at = 10, double weight = 0) {
        db.get().write([&](Connection& c) { GraphTx(c).upsertEdge(src, dst, type, {}, weight, at, true); });
    }
    std::optional<GraphNode> get(const char* label, const std::string& key) {
        return db.get().read([&](Connection& c) { return GraphTx(c).node(label, key); });
    }
    std::int64_t count(const std::string& sql) {
        return db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
    std::vector<bool> apply(const std::vector<ReviewProposal>& proposals) {
        return db.get().write([&](Connection& c) { return WeeklyReview::apply(proposals, c, kNow, kZone); });
    }
    std::vector<std::string> statuses() {
        return db.get().read([](Connection& c) {
            std::vector<std::string> out;
            auto q = c.prepare("SELECT status FROM review_proposals ORDER BY id");
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
    }
};

Payload merge(std::string keep, std::vector<std::string> merged, std::optional<std::string> title = std::nullopt) {
    Payload p;
    p.keep = std::move(keep);
    p.merge = std::move(merged);
    p.title = std::move(title);
    return p;
}
Payload single(std::string key) {
    Payload p;
    p.key = std::move(key);
    return p;
}
Payload moves(std::vector<std::vector<std::string>> m) {
    Payload p;
    p.moves = std::move(m);
    return p;
}

// ---- proposals ----

TEST(ReviewProposal, summariesAndUnits) {
    struct Case {
        Kind kind;
        Payload payload;
        const char* summary;
        std::vector<std::string> units;
    };
    Payload named = merge("a", {"b"}, "앱 출시 준비");
    named.names = std::map<std::string, std::string>{{"a", "앱 개발"}, {"b", "앱 디자인"}};
    const Case cases[] = {
        {Kind::mergeTasks, named, "‘앱 디자인’을 ‘앱 개발’에 합치고 이름을 ‘앱 출시 준비’로 바꾸기",
         {"mergeTasks|a|b", "rename|a|앱 출시 준비"}},
        {Kind::mergeTopics, merge("z", {"b", "z"}), "‘b’, ‘z’를 ‘z’에 합치기", {"mergeTopics|b|z", "mergeTopics|z|z"}},
        {Kind::mergeProblems, merge("p", {}), "‘p’", {}},
        {Kind::retireTask, single("t"), "t", {"retireTask|t"}},
        {Kind::laterDrop, Payload{}, "", {}},
        {Kind::joinSessions, moves({{"s1", "s2"}, {}, {"s3", "s4"}}), "1분 미만 세션 3개를 같은 날 세션에 붙이기",
         {"joinSessions|s1", "joinSessions|s3"}},
    };
    for (const Case& c : cases) {
        auto p = ReviewProposal::make(c.kind, c.payload);
        EXPECT_EQ(p.summary, c.summary);
        EXPECT_EQ(p.units(), c.units) << c.summary;
        EXPECT_EQ(p.status, "pending");
        EXPECT_FALSE(p.id);
    }

    // The particles follow how each name ends when read: 을/를, 으로/로.
    const std::pair<Payload, const char*> particles[] = {
        {merge("Q3 실적", {"API"}, "결산"), "‘API’를 ‘Q3 실적’에 합치고 이름을 ‘결산’으로 바꾸기"},
        {merge("a", {"매출 보고서"}, "Excel"), "‘매출 보고서’를 ‘a’에 합치고 이름을 ‘Excel’로 바꾸기"},
        {merge("a", {"v3"}, "서울"), "‘v3’을 ‘a’에 합치고 이름을 ‘서울’로 바꾸기"},
        {merge("a", {"2분기 결산"}, "…"), "‘2분기 결산’을 ‘a’에 합치고 이름을 ‘…’(으)로 바꾸기"},
    };
    for (const auto& [payload, summary] : particles)
        EXPECT_EQ(ReviewProposal::make(Kind::mergeTasks, payload).summary, summary);
}

TEST(ReviewProposal, dismissedUnitsReduceAProposal) {
    using Units = std::set<std::string, std::less<>>;
    struct Case {
        const char* name;
        Kind kind;
        Payload payload;
        Units dismissed;
        std::optional<Payload> left;  // absent: nothing left
        const char* summary = "";
    };
    const Case cases[] = {
        {"one pair of two dismissed", Kind::mergeTasks, merge("a", {"b", "c"}), {"mergeTasks|a|c"},
         merge("a", {"b"}), "‘b’를 ‘a’에 합치기"},
        {"pair order does not matter", Kind::mergeTopics, merge("b", {"a"}), {"mergeTopics|a|b"}, std::nullopt},
        {"every pair gone, rename stands", Kind::mergeTasks, merge("a", {"b"}, "새 이름"), {"mergeTasks|a|b"},
         merge("a", {}, "새 이름"), "‘a’ 이름을 ‘새 이름’으로 바꾸기"},
        {"rename and pairs gone", Kind::mergeTasks, merge("a", {"b"}, "새 이름"),
         {"mergeTasks|a|b", "rename|a|새 이름"}, std::nullopt},
        {"rename gone, a pair stays", Kind::mergeTasks, merge("a", {"b", "c"}, "새 이름"),
         {"mergeTasks|a|b", "rename|a|새 이름"}, merge("a", {"c"}), "‘c’를 ‘a’에 합치기"},
        {"one join of three", Kind::joinSessions, moves({{"s1", "t"}, {"s2", "t"}, {"s3", "t"}}),
         {"joinSessions|s2"}, moves({{"s1", "t"}, {"s3", "t"}}), "1분 미만 세션 2개를 같은 날 세션에 붙이기"},
        {"retirement dismissed", Kind::retireTask, single("t"), {"retireTask|t"}, std::nullopt},
        {"other units leave it alone", Kind::laterDone, single("l"), {"laterDrop|l"}, single("l"), "l"},
    };
    for (const Case& c : cases) {
        auto p = ReviewProposal::make(c.kind, c.payload);
        p.id = 7;
        auto left = p.without(c.dismissed);
        ASSERT_EQ(left.has_value(), c.left.has_value()) << c.name;
        if (!left) continue;
        EXPECT_EQ(left->payload, *c.left) << c.name;
        EXPECT_EQ(left->summary, c.summary) << c.name;
        EXPECT_EQ(left->id, 7) << c.name;
    }
}

TEST(ReviewProposal, payloadJSONRoundTripsAndRejectsWhatItCannotRead) {
    Payload p = merge("a", {"b"}, "t");
    p.goal = "g";
    p.names = std::map<std::string, std::string>{{"a", "에이 \"따옴표\""}};
    EXPECT_EQ(Payload::decode(p.json()), p);
    const std::string plain = Payload{}.json();
    EXPECT_NE(plain.find("\"merge\":[]"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\"moves\":[]"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("keep"), std::string::npos) << plain;

    EXPECT_EQ(Payload::decode(R"({"merge":[],"moves":[],"keep":null,"other":1})"), Payload{});
    for (const char* bad : {"{}", R"({"merge":[]})", R"({"merge":[1],"moves":[]})", R"({"merge":[],"moves":[],"key":3})",
                            R"({"merge":[],"moves":[["a",2]]})", "[]", "not json"})
        EXPECT_FALSE(Payload::decode(bad)) << bad;
}

// ---- store ----

TEST(ReviewStore, replacingPendingKeepsDismissalsAndCountsOnlyNewChanges) {
    ReviewWorld w;
    ReviewStore store(w.db.get());
    const std::vector<ReviewProposal> planned{ReviewProposal::make(Kind::mergeTopics, merge("A", {"B"})),
                                              ReviewProposal::make(Kind::laterDone, single("l1"))};
    EXPECT_EQ(store.replacePending(planned, 1), 2);
    auto first = store.pending();
    ASSERT_EQ(first.size(), 2u);

    // The same plan again is nothing new; the rows are stored anew.
    EXPECT_EQ(store.replacePending(planned, 2), 0);
    auto second = store.pending();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_GT(*second[0].id, *first[1].id);

    // The topic merge dismissed, the to-do applied: the reverse merge stays
    // away, the to-do may come back.
    store.decide({*second[1].id}, {*second[0].id}, 3);
    const std::vector<ReviewProposal> again{ReviewProposal::make(Kind::mergeTopics, merge("B", {"A", "C"})),
                                            ReviewProposal::make(Kind::laterDone, single("l1"))};
    EXPECT_EQ(store.replacePending(again, 4), 2);
    auto third = store.pending();
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0].payload.merge, (std::vector<std::string>{"C"}));
    EXPECT_EQ(third[0].summary, "‘C’를 ‘B’에 합치기");

    EXPECT_EQ(store.replacePending({}, 5), 0);
    EXPECT_TRUE(store.pending().empty());
    EXPECT_EQ(w.statuses(), (std::vector<std::string>{"dismissed", "applied"}));
}

TEST(ReviewStore, pendingSkipsRowsItCannotRead) {
    ReviewWorld w;
    w.db.get().write([](Connection& c) {
        const char* rows[][2] = {{"mergeTopics", R"({"merge":[],"moves":[]})"},
                                 {"shrinkTopics", R"({"merge":[],"moves":[]})"},
                                 {"laterDone", "{}"},
                                 {"laterDone", "garbage"}};
        for (const auto& row : rows)
            c.run("INSERT INTO review_proposals(kind, summary, payload, signature, created_at) VALUES (?, 's', ?, '', 1)",
                  row[0], row[1]);
    });
    auto rows = ReviewStore(w.db.get()).pending();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, Kind::mergeTopics);
}

// ---- planning ----

// Tasks, topics, to-dos, problems and sessions for the planner to see.
struct PlanWorld : ReviewWorld {
    std::int64_t a, b, c;
    PlanWorld() {
        a = task("A", "앱 개발");
        b = task("B", "앱 디자인");
        c = task("C", "게임");
        const auto graph = node("Topic", "graph", "그래프 시각화");
        const auto graph3d = node("Topic", "graph3d", "3D 그래프 시각화");
        node("Topic", "unused", "아무도 안 씀");
        edge(a, graph, "ABOUT");
        edge(b, graph3d, "ABOUT");
        const auto l1 = node("LaterItem", "l1", "3월 1일까지 보고서", {{"at", kDay - 9 * 86400}});
        const auto l2 = node("LaterItem", "l2", "AI 에게 부탁: 요약", {{"at", "어제"}});
        node("LaterItem", "l3", "끝난 일", {{"done", true}});
        edge(l1, a, "FOR");
        edge(l2, b, "FOR");
        const auto s1 = session("s-long", a, kDay + 3600, kDay + 7200, 1800);
        session("s-short", a, kDay + 7300, kDay + 7310, 10);
        const auto p1 = node("Problem", "p1", "빌드 실패 | 링크 오류", {}, "build");
        const auto p2 = node("Problem", "p2", "링커 오류로 빌드 안 됨");
        edge(s1, p1, "HIT");
        edge(s1, p2, "HIT");
    }
    std::string id(const char* label, const std::string& key) { return std::to_string(get(label, key)->id); }
    std::string tidy() {
        const std::string T = "T" + id("Topic", "graph"), T3 = "T" + id("Topic", "graph3d");
        const std::string L1 = "L" + id("LaterItem", "l1"), L2 = "L" + id("LaterItem", "l2");
        const std::string P1 = "P" + id("Problem", "p1"), P2 = "P" + id("Problem", "p2");
        return R"({"topic_groups":[{"keep":")" + T + R"(","merge":[")" + T3 + R"("]}],)"
               R"("later":[{"id":")" + L1 + R"(","action":"done"},{"id":")" + L2 + R"(","action":"drop"}],)"
               R"("problem_groups":[{"keep":")" + P2 + R"(","merge":[")" + P1 + R"("]}]})";
    }
};

const char* kMergeAnswer = R"({"groups":[{"keep":"A","merge":["B"],"title":"앱 출시"}],"not_goals":["C"]})";

TEST(WeeklyReview, plansEveryKindInOrderAndChangesNothing) {
    PlanWorld w;
    UpkeepModel llm({kMergeAnswer, w.tidy()});
    auto plan = WeeklyReview::plan(w.db.get(), llm, kNow, kZone);

    ASSERT_EQ(llm.calls.size(), 2u);
    EXPECT_EQ(llm.calls[0].tool, "merge_tasks");
    EXPECT_TRUE(llm.calls[0].system.ends_with(WeeklyReview::taskRules()));
    EXPECT_EQ(llm.calls[1].tool, "tidy_graph");
    EXPECT_EQ(llm.calls[1].system, WeeklyReview::tidySystem());

    std::vector<std::pair<Kind, std::string>> got;
    for (const auto& p : plan) got.emplace_back(p.kind, p.summary);
    EXPECT_EQ(got, (std::vector<std::pair<Kind, std::string>>{
                       {Kind::mergeTasks, "‘앱 디자인’을 ‘앱 개발’에 합치고 이름을 ‘앱 출시’로 바꾸기"},
                       {Kind::retireTask, "게임"},
                       {Kind::mergeTopics, "‘3D 그래프 시각화’를 ‘그래프 시각화’에 합치기"},
                       {Kind::laterDone, "3월 1일까지 보고서"},
                       {Kind::laterDrop, "AI 에게 부탁: 요약"},
                       {Kind::mergeProblems, "‘빌드 실패 | 링크 오류’를 ‘링커 오류로 빌드 안 됨’에 합치기"},
                       {Kind::joinSessions, "1분 미만 세션 1개를 같은 날 세션에 붙이기"},
                   }));
    EXPECT_EQ(plan.back().payload.moves, (std::vector<std::vector<std::string>>{{"s-short", "s-long"}}));
    EXPECT_EQ(plan[2].payload.keep, "graph");
    EXPECT_EQ(plan[2].payload.merge, (std::vector<std::string>{"graph3d"}));
    // Dry: the task the model called no goal is still there.
    EXPECT_TRUE(w.get("Task", "C"));
    EXPECT_TRUE(w.get("Task", "B"));
}

TEST(WeeklyReview, theSameGraphAndAnswersPlanTheSameProposals) {
    PlanWorld w;
    // More sessions than one day holds, so that reading order matters.
    for (int i = 0; i < 30; ++i) {
        const double start = kDay - (i % 3) * 86400 + 600 * i;
        w.session("x" + std::to_string(i), i % 2 ? w.a : w.b, start, start + 500, i % 4 ? 20 : 300);
    }
    UpkeepModel first({kMergeAnswer, w.tidy()});
    UpkeepModel second({kMergeAnswer, w.tidy()});
    auto one = WeeklyReview::plan(w.db.get(), first, kNow, kZone);
    auto two = WeeklyReview::plan(w.db.get(), second, kNow, kZone);
    EXPECT_EQ(one, two);
    EXPECT_EQ(first.calls[1].user, second.calls[1].user);
    ASSERT_EQ(one.back().kind, Kind::joinSessions);
    EXPECT_GT(one.back().payload.moves.size(), 5u);
}

TEST(WeeklyReview, badTidyAnswersCostOnlyWhatTheyName) {
    struct Case {
        const char* name;
        std::function<std::string(PlanWorld&)> answer;  // empty: the call fails
        std::vector<Kind> kinds;
        std::vector<std::string> topicMerge = {};
    };
    const std::vector<Kind> base{Kind::mergeTasks, Kind::retireTask, Kind::joinSessions};
    const Case cases[] = {
        {"call fails", {}, base},
        {"does not decode", [](PlanWorld&) { return std::string(R"({"topic_groups":[{"keep":"T1"}]})"); }, base},
        {"wrong letters, unknown ids, keep merged into itself, odd action",
         [](PlanWorld& w) {
             const std::string T = "T" + w.id("Topic", "graph"), L1 = "L" + w.id("LaterItem", "l1");
             const std::string P1 = "P" + w.id("Problem", "p1");
             return R"({"topic_groups":[{"keep":")" + L1 + R"(","merge":[")" + T + R"("]},)"
                    R"({"keep":"T999999","merge":[")" + T + R"("]},{"keep":")" + T + R"(","merge":[")" + T +
                    R"(","L1"]}],"later":[{"id":")" + L1 + R"(","action":"keep"},{"id":")" + T +
                    R"(","action":"done"},{"id":"L999999","action":"drop"}],)"
                    R"("problem_groups":[{"keep":")" + P1 + R"(","merge":["P999999",")" + T + R"("]}]})";
         },
         base},
        {"partly usable: the good group stays, a repeated merged id is kept as given",
         [](PlanWorld& w) {
             const std::string T = "T" + w.id("Topic", "graph"), T3 = "T" + w.id("Topic", "graph3d");
             return R"({"topic_groups":[{"keep":")" + T + R"(","merge":[")" + T3 + R"(","P1",")" + T3 +
                    R"("]}],"later":[{"id":"L0","action":"done"}]})";
         },
         {Kind::mergeTasks, Kind::retireTask, Kind::mergeTopics, Kind::joinSessions},
         {"graph3d", "graph3d"}},
    };
    for (const Case& c : cases) {
        PlanWorld w;
        std::vector<std::string> answers{kMergeAnswer};
        if (c.answer) answers.push_back(c.answer(w));
        UpkeepModel llm(answers);
        auto plan = WeeklyReview::plan(w.db.get(), llm, kNow, kZone);
        std::vector<Kind> kinds;
        for (const auto& p : plan) kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(llm.calls.size(), 2u) << c.name;
        for (const auto& p : plan) {
            if (p.kind == Kind::mergeTopics) {
                EXPECT_EQ(p.payload.merge, c.topicMerge) << c.name;
            }
        }
    }
}

TEST(WeeklyReview, hostileMergerAnswersBecomeProposalsOnly) {
    ReviewWorld w;
    std::string notGoals;
    for (int i = 0; i < 50; ++i) {
        w.task("t" + std::to_string(i));
        notGoals += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    }
    // Ids the model never saw are dropped; a "rename" to the same title keeps
    // t1 out of the retirements and proposes nothing; the other 49
    // retirements wait for the user.
    UpkeepModel llm({R"({"groups":[{"keep":"ghost","merge":["t1"]},{"keep":"t1","merge":["ghost"],"title":"t1"}],)"
                     R"("not_goals":[)" + notGoals + R"(,"ghost"]})"});
    auto plan = WeeklyReview::plan(w.db.get(), llm, kNow, kZone);
    EXPECT_EQ(llm.calls.size(), 1u) << "no topics, to-dos or problems: no tidy_graph call";
    ASSERT_EQ(plan.size(), 49u);
    for (const auto& p : plan) {
        EXPECT_EQ(p.kind, Kind::retireTask);
        EXPECT_NE(p.payload.key, "t1");
    }
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE label = 'Task'"), 50);
}

TEST(WeeklyReview, tidyPromptLinesAndLimits) {
    PlanWorld w;
    w.node("Topic", "long", std::string(61, 'x'));
    w.edge(w.c, w.get("Topic", "long")->id, "ABOUT");
    auto prompt = w.db.get().read([](Connection& c) { return WeeklyReview::tidyPrompt(c, kNow, kZone); });
    const std::string T = w.id("Topic", "graph"), L1 = w.id("LaterItem", "l1"), L2 = w.id("LaterItem", "l2");
    const std::string P1 = w.id("Problem", "p1"), P2 = w.id("Problem", "p2");
    const std::string created = DateText::format(kNow - 100, "yyyy-MM-dd", kZone);
    const std::string expected = "NOW: 2026-03-10\nTOPICS (id | name | tasks | times seen):\n"
                                 "T" + w.id("Topic", "graph3d") + " | 3D 그래프 시각화 | 1 | 1\n"
                                 "T" + w.id("Topic", "long") + " | " + std::string(60, 'x') + "… | 1 | 1\n"
                                 "T" + T + " | 그래프 시각화 | 1 | 1\n"
                                 "LATER (id | to-do | task | noted):\n"
                                 "L" + L1 + " | 3월 1일까지 보고서 | 앱 개발 | 2026-03-01\n"
                                 "L" + L2 + " | AI 에게 부탁: 요약 | 앱 디자인 | " + created + "\n"
                                 "PROBLEMS (id | what went wrong | kind | task | when):\n"
                                 "P" + P1 + " | 빌드 실패 / 링크 오류 | build | 앱 개발 | " + created + "\n"
                                 "P" + P2 + " | 링커 오류로 빌드 안 됨 | - | 앱 개발 | " + created;
    EXPECT_EQ(prompt.text, expected);
    EXPECT_EQ(prompt.ids.at("T" + T), "graph");
    EXPECT_EQ(prompt.names.at("Ll1"), "3월 1일까지 보고서");
    EXPECT_FALSE(prompt.ids.contains("T" + w.id("Topic", "unused")));

    auto small = w.db.get().read([](Connection& c) { return WeeklyReview::tidyPrompt(c, kNow, kZone, {1, 1, 1}); });
    EXPECT_EQ(small.ids.size(), 3u);
    EXPECT_TRUE(small.ids.contains("L" + L2)) << "the newest to-do";
}

TEST(WeeklyReview, shortSessionsPairWithTheNearestLongSessionOfTheirTaskAndDay) {
    ReviewWorld w;
    const auto a = w.task("A"), b = w.task("B");
    const double h = 3600;
    w.session("early", a, kDay + 1 * h, kDay + 2 * h, 1200);
    w.session("around", a, kDay + 5 * h, kDay + 6 * h, 60);  // exactly a minute: a target
    w.session("inside", a, kDay + 5.5 * h, kDay + 5.5 * h + 30, 30);
    w.session("no-active", a, kDay + 2.1 * h, kDay + 2.2 * h, std::nullopt);
    w.session("other-task", b, kDay + 1 * h, kDay + 1 * h + 10, 10);
    w.session("next-day", a, kDay + 30 * h, kDay + 30 * h + 10, 10);
    w.session("z-long-b", b, kDay + 40 * h, kDay + 41 * h, 600);  // a long session the next day only
    auto moves = w.db.get().read([](Connection& c) { return WeeklyReview::sessionMoves(c, kZone); });
    EXPECT_EQ(moves, (std::vector<WeeklyReview::Move>{{"inside", "around"}, {"no-active", "early"}}));
}

// ---- applying ----

TEST(WeeklyReview, chainedMergesFollowTheNodeThatAbsorbedThem) {
    ReviewWorld w;
    w.task("A");
    w.task("B");
    w.task("C");
    w.task("D");
    const auto f = w.node("Topic", "F", "F"), g = w.node("Topic", "G", "G"), k = w.node("Topic", "K", "K");
    (void)k;
    w.edge(w.get("Task", "D")->id, f, "ABOUT");
    w.edge(w.get("Task", "D")->id, g, "ABOUT");
    const std::vector<ReviewProposal> chosen{
        ReviewProposal::make(Kind::mergeTasks, merge("A", {"B"})),
        ReviewProposal::make(Kind::mergeTasks, merge("B", {"C"})),
        ReviewProposal::make(Kind::retireTask, single("C")),
        ReviewProposal::make(Kind::mergeTopics, merge("K", {"F"})),
        ReviewProposal::make(Kind::mergeTopics, merge("F", {"G", "gone"})),
        ReviewProposal::make(Kind::mergeTopics, merge("K", {"gone"})),
    };
    EXPECT_EQ(w.apply(chosen), (std::vector<bool>{true, true, true, true, true, false}));
    // C was folded into A, so its retirement retired A.
    for (const char* key : {"A", "B", "C"}) EXPECT_FALSE(w.get("Task", key)) << key;
    EXPECT_TRUE(w.get("Task", "D"));
    EXPECT_FALSE(w.get("Topic", "F"));
    EXPECT_FALSE(w.get("Topic", "G"));
    EXPECT_EQ(w.count("SELECT hits FROM edges WHERE type = 'ABOUT' AND dst = " + std::to_string(k)), 2);
}

TEST(WeeklyReview, movingEdgesSumsEqualEdgesAndDropsLoops) {
    ReviewWorld w;
    const auto t = w.task("T");
    const auto f = w.node("Topic", "F", "F"), k = w.node("Topic", "K", "K");
    w.edge(t, f, "ABOUT", 100, 5);
    w.edge(t, f, "ABOUT", 300, 0);
    w.edge(t, k, "ABOUT", 200, 7);
    w.db.get().write([&](Connection& c) {
        WeeklyReview::moveEdges(f, k, c);
        auto edges = GraphTx(c).edgesTo(k, "ABOUT");
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0].weight, 12);
        EXPECT_EQ(edges[0].hits, 3);
        EXPECT_EQ(edges[0].firstAt, 100);
        EXPECT_EQ(edges[0].lastAt, 300);
        EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM edges WHERE src = ? OR dst = ?", f, f), 0);
    });
}

TEST(WeeklyReview, staleProposalsAreNotDone) {
    ReviewWorld w;
    const auto a = w.task("A");
    w.task("B");
    const auto l1 = w.node("LaterItem", "l1", "할 일");
    w.edge(l1, a, "FOR");
    const auto l2 = w.node("LaterItem", "l2", "지울 일");
    w.edge(l2, a, "FOR");
    Payload goalOnly = merge("A", {"gone"});
    goalOnly.goal = "새 목표";
    const std::vector<ReviewProposal> chosen{
        ReviewProposal::make(Kind::mergeTasks, goalOnly),
        ReviewProposal::make(Kind::mergeTasks, merge("A", {"B"}, "A")),  // same title: only the merge counts
        ReviewProposal::make(Kind::retireTask, single("gone")),
        ReviewProposal::make(Kind::laterDone, single("gone")),
        ReviewProposal::make(Kind::laterDone, single("l1")),
        ReviewProposal::make(Kind::laterDrop, single("l2")),
        ReviewProposal::make(Kind::mergeTopics, merge("gone", {"x"})),
        ReviewProposal::make(Kind::joinSessions, moves({{"nope", "nada"}})),
    };
    EXPECT_EQ(w.apply(chosen), (std::vector<bool>{false, true, false, false, true, true, false, false}));
    EXPECT_EQ(w.get("Task", "A")->props["goal"], JSONValue("새 목표"));
    EXPECT_EQ(w.get("LaterItem", "l1")->props["done"], JSONValue(true));
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(l1)), 1);
    EXPECT_FALSE(w.get("LaterItem", "l2"));
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(l2)), 0);
}

TEST(WeeklyReview, joiningASessionFoldsItsSpanSummariesAndEdges) {
    ReviewWorld w;
    const auto a = w.task("A", "앱 개발"), b = w.task("B");
    const double h = 3600;
    const auto target = w.session("t", a, kDay + 9 * h, kDay + 10 * h, 600);
    const auto shortOne = w.session("s", a, kDay + 8 * h, kDay + 8 * h + 50, 50);
    w.session("grown", a, kDay + 11 * h, kDay + 11 * h + 50, 90);      // no longer short
    w.session("elsewhere", b, kDay + 12 * h, kDay + 12 * h + 20, 20);  // another task now
    JSONValue::Array many, theirs{"공유", "새 요약"};
    for (int i = 0; i < 39; ++i) many.push_back("요약 " + std::to_string(i));
    many.push_back("공유");
    w.db.get().write([&](Connection& c) {
        GraphTx tx(c);
        tx.setProps(target, {{"summaries", many}}, kNow);
        tx.setProps(shortOne, {{"summaries", theirs}}, kNow);
    });
    const auto app = w.node("App", "app", "app");
    w.edge(shortOne, app, "USED", 10, 40);
    w.edge(target, app, "USED", 20, 500);

    auto done = w.apply({ReviewProposal::make(Kind::joinSessions, moves({{"grown", "t"}, {"elsewhere", "t"}})),
                         ReviewProposal::make(Kind::joinSessions, moves({{"s", "t"}, {"s", "t"}, {"t"}}))});
    EXPECT_EQ(done, (std::vector<bool>{false, true}));
    EXPECT_FALSE(w.get("Session", "s"));
    auto t = w.get("Session", "t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->props["start"], JSONValue(kDay + 8 * h));
    EXPECT_EQ(t->props["end"], JSONValue(kDay + 10 * h));
    EXPECT_EQ(t->props["active_seconds"], JSONValue(650));
    const auto* summaries = t->props["summaries"].arrayValue();
    ASSERT_TRUE(summaries);
    ASSERT_EQ(summaries->size(), 40u);
    EXPECT_EQ(summaries->back(), JSONValue("새 요약"));
    EXPECT_EQ(summaries->front(), JSONValue("요약 1"));
    EXPECT_TRUE(t->title.ends_with("앱 개발")) << t->title;
    EXPECT_EQ(w.count("SELECT weight FROM edges WHERE type = 'USED' AND src = " + std::to_string(target)), 540);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(shortOne) +
                      " OR dst = " + std::to_string(shortOne)), 0);
}

TEST(ReviewStore, applyMarksEveryDecisionOrNoneWhenOneFails) {
    ReviewWorld w;
    w.task("A");
    w.task("B");
    w.task("X");
    ReviewStore store(w.db.get());
    store.replacePending({ReviewProposal::make(Kind::mergeTasks, merge("A", {"B"})),
                          ReviewProposal::make(Kind::laterDone, single("gone")),
                          ReviewProposal::make(Kind::retireTask, single("X")),
                          ReviewProposal::make(Kind::laterDrop, single("other"))},
                         1);
    const auto rows = store.pending();
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<ReviewProposal> chosen(rows.begin(), rows.begin() + 3);

    // The third fails as a full disk would: nothing of the first two stays.
    w.db.get().write([](Connection& c) {
        c.exec("CREATE TRIGGER refuse BEFORE DELETE ON nodes WHEN old.key = 'X' "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    EXPECT_ANY_THROW(
        w.db.get().write([&](Connection& c) { return ReviewStore::apply(c, chosen, {*rows[3].id}, 5, kZone); }));
    EXPECT_TRUE(w.get("Task", "B"));
    EXPECT_EQ(w.statuses(), (std::vector<std::string>(4, "pending")));

    w.db.get().write([](Connection& c) { c.exec("DROP TRIGGER refuse"); });
    EXPECT_EQ(w.db.get().write([&](Connection& c) { return ReviewStore::apply(c, chosen, {*rows[3].id}, 5, kZone); }),
              2);
    EXPECT_FALSE(w.get("Task", "B"));
    EXPECT_FALSE(w.get("Task", "X"));
    EXPECT_EQ(w.statuses(), (std::vector<std::string>{"applied", "skipped", "applied", "dismissed"}));
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM review_proposals WHERE decided_at = 5"), 4);
}

}  // namespace
}  // namespace tessaloom
