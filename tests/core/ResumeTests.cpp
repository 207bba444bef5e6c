// The resume planner, task materials and the task list over real graphs in a
// real database.
#include "TessaloomCore/Demo/DemoGraph.hpp"
#include "TessaloomCore/Resume/ResumePlanner.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Resume/TaskMaterials.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "core/GraphTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>

using namespace tessaloom;
using tessaloom::testing::GraphBuilder;
using tessaloom::testing::TempDatabase;

namespace {

constexpr const char* kHome = "/home/me";

struct Planned {
    std::string id;
    bool selected;
    std::optional<std::string> app;
    bool operator==(const Planned&) const = default;
    friend void PrintTo(const Planned& p, std::ostream* os) {
        *os << p.id << (p.selected ? " ticked" : "") << " by " << p.app.value_or("-");
    }
};

std::vector<Planned> shape(const ResumePlan& plan) {
    std::vector<Planned> out;
    for (const auto& i : plan.items) out.push_back({i.id(), i.selected, i.appBundle});
    return out;
}

// A session touching resources and using apps, each (key, seconds, lastAt).
struct Touch {
    std::string key;
    double seconds;
    double at;
    std::string subtype = "WebPage";
    std::string project = {};
    std::string app = {};  // the application a file was last worked on in
};

std::int64_t session(GraphBuilder& g, std::int64_t task, const std::string& key, double start,
                     const std::vector<Touch>& resources, const std::vector<Touch>& apps) {
    const auto s = g.node("Session", key, key, {{"start", start}}, start);
    g.edge(s, task, "PART_OF");
    for (const auto& r : resources) {
        JSONValue::Object props;
        if (!r.app.empty()) props["app"] = r.app;
        const auto node = g.node("Resource", r.key, r.key.substr(r.key.find_last_of("/:") + 1), props, r.at, r.subtype);
        g.tx.upsertEdge(s, node, "TOUCHED", {}, r.seconds, r.at, true);
        if (!r.project.empty()) g.edge(node, g.node("Project", r.project, "proj"), "BELONGS_TO");
    }
    for (const auto& a : apps) g.tx.upsertEdge(s, g.node("App", a.key, a.key), "USED", {}, a.seconds, a.at, true);
    return s;
}

TEST(ResumePlanner, offersWhatQualifiesWithItsOpenerAndTicksTheLatestWork) {
    TempDatabase db;
    const std::set<std::string> existing = {"/home/me/proj", "/home/me/proj/src/a.ts", "/home/me/proj/src/b.ts",
                                            "/home/me/proj/README.md", "/home/me/proj2/c.ts", "/home/me/notes/old.md",
                                            "/home/me/proj/src/short.ts", "/home/me/proj/src/edge.ts"};
    const auto exists = [&](const std::string& p) { return existing.contains(p); };
    db.get().write([&](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "t", "리팩터링");
        session(g, task, "s1", 1000,
                {{"file:~/proj/src/a.ts", 300, 5000, "CodeFile", "file:~/proj"},
                 {"file:~/proj/src/b.ts", 200, 4900, "CodeFile", "file:~/proj"},
                 {"file:~/proj/README.md", 100, 5100, "Note", "file:~/proj"},
                 {"file:~/proj2/c.ts", 150, 4800, "CodeFile"},
                 {"file:~/proj/src/short.ts", 19, 5000, "CodeFile", "file:~/proj"},
                 {"file:~/proj/src/edge.ts", 20, 3000, "CodeFile", "file:~/proj"},
                 {"file:~/gone/missing.ts", 900, 5200, "CodeFile", "file:~/gone"},
                 {"https://docs.example.com/guide", 40, 4950},
                 {"https://www.google.com/search?q=cache", 500, 5000},
                 {"arxiv:2401.00001", 500, 5000}},
                {{"code", 300, 5000}, {"jetbrains-idea", 100, 4000}, {"firefox", 80, 4950},
                 {"org.gnome.Nautilus", 900, 5000}, {"org.gnome.Terminal", 900, 5000}, {"com.ombrik.app", 900, 5000}});
        // A second session adds to a.ts and moves its last use.
        session(g, task, "s2", 2000, {{"file:~/notes/old.md", 50, 100, "Note"}, {"file:~/proj/src/a.ts", 10, 5300, "CodeFile", "file:~/proj"}}, {});
        GraphTx tx(c);
        const ResumePlan plan = ResumePlanner::plan(*tx.node(task), tx, kHome, exists);
        EXPECT_EQ(plan.title, "리팩터링");
        const std::optional<std::string> code = "code", none, firefox = "firefox";
        EXPECT_EQ(shape(plan), (std::vector<Planned>{
                                   {"folder:/home/me/proj", true, code},
                                   {"file:/home/me/proj/src/a.ts", true, code},
                                   {"file:/home/me/proj/README.md", true, none},
                                   {"url:https://docs.example.com/guide", true, firefox},
                                   {"file:/home/me/proj/src/b.ts", true, code},
                                   {"file:/home/me/proj2/c.ts", false, code},
                                   {"app:jetbrains-idea", false, "jetbrains-idea"},
                                   {"file:/home/me/proj/src/edge.ts", false, code},
                                   {"file:/home/me/notes/old.md", false, none},
                               }));
        // The two sessions' weights add up; the folder counts only code files.
        const auto& a = plan.items[1];
        EXPECT_EQ(a.seconds, 310);
        EXPECT_EQ(a.lastAt, 5300);
        EXPECT_EQ(plan.items[0].seconds, 310 + 200 + 20);
        EXPECT_EQ(plan.items[0].lastAt, 5300);
    });
}

// A file reopens in the application it was last worked on in, which is then
// not offered again on its own (it would open empty); a terminal or a file
// manager opens no file, and a code file keeps to the task's editor.
TEST(ResumePlanner, aFileReopensInTheApplicationItWasWorkedIn) {
    TempDatabase db;
    const auto exists = [](const std::string&) { return true; };
    db.get().write([&](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "t", "회의 정리");
        session(g, task, "s1", 1000,
                {{"file:~/notes/회의록.txt", 300, 5000, "Note", {}, "org.xfce.mousepad"},
                 {"file:~/notes/log.txt", 200, 4900, "Note", {}, "xterm"},
                 {"file:~/proj/a.ts", 100, 4800, "CodeFile", {}, "org.xfce.mousepad"}},
                {{"org.xfce.mousepad", 400, 5000}, {"code", 100, 4800}, {"xterm", 200, 4900}});
        GraphTx tx(c);
        const std::optional<std::string> mousepad = "org.xfce.mousepad", code = "code", none;
        EXPECT_EQ(shape(ResumePlanner::plan(*tx.node(task), tx, kHome, exists)),
                  (std::vector<Planned>{{"file:/home/me/notes/회의록.txt", true, mousepad},
                                        {"file:/home/me/notes/log.txt", true, none},
                                        {"file:/home/me/proj/a.ts", true, code}}));
    });
}

TEST(ResumePlanner, readsTheFiveLatestSessionsAndTicksApplicationsWhenNoFileIsRecent) {
    TempDatabase db;
    db.get().write([&](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "t", "메일");
        // Seven sessions; each uses its own app. Only the five latest count.
        for (int i = 0; i < 7; ++i)
            session(g, task, "s" + std::to_string(i), 1000.0 * i, {{"https://old.example.com/" + std::to_string(i), 100, 10}},
                    {{"app" + std::to_string(i), 120, 9000.0 + i}});
        GraphTx tx(c);
        const ResumePlan plan = ResumePlanner::plan(*tx.node(task), tx, kHome, [](const std::string&) { return true; });
        std::vector<std::string> apps;
        for (const auto& i : plan.items)
            if (i.kind == ResumePlan::Kind::app) {
                apps.push_back(i.target);
                EXPECT_TRUE(i.selected) << i.target;
            }
        EXPECT_EQ(apps, (std::vector<std::string>{"app6", "app5", "app4", "app3", "app2"}));
        EXPECT_EQ(std::ranges::count_if(plan.items, [](const auto& i) { return i.selected; }), 5);

        // A session on its own, and a task without sessions.
        const ResumePlan one = ResumePlanner::planSession(*tx.node("Session", "s1"), tx, kHome,
                                                          [](const std::string&) { return true; });
        EXPECT_EQ(one.title, "s1");
        EXPECT_EQ(one.items.size(), 2u);
        const auto empty = g.node("Task", "empty", "빈 업무");
        EXPECT_EQ(ResumePlanner::plan(*tx.node(empty), tx, kHome, [](const std::string&) { return true; }),
                  (ResumePlan{"빈 업무", {}}));
    });
}

TEST(ResumePlanner, ticksAtMostFourOfTheFilesUsedLast) {
    std::vector<ResumePlan::Item> items;
    for (int i = 0; i < 5; ++i)
        items.push_back({ResumePlan::Kind::file, "/f" + std::to_string(i), "f", std::nullopt, 30, 1000.0 + i, false});
    items.push_back({ResumePlan::Kind::file, "/old", "old", std::nullopt, 30, 300, false});
    const auto marked = ResumePlanner::markLastUsed(items);
    std::vector<std::string> ticked;
    for (const auto& i : marked)
        if (i.selected) ticked.push_back(i.target);
    EXPECT_EQ(ticked, (std::vector<std::string>{"/f4", "/f3", "/f2", "/f1"}));
    EXPECT_EQ(marked.back().target, "/old");
}

TEST(TaskMaterials, splitsDeduplicatesAndFindsRelatedTasksOutsideTheCatchAllTheme) {
    TempDatabase db;
    db.get().write([&](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "t", "본 업무");
        const auto early = g.node("Session", "early", "", {{"start", 10}});
        const auto late = g.node("Session", "late", "", {{"start", 20}});
        g.edge(late, task, "PART_OF");
        g.edge(early, task, "PART_OF");
        const auto note = g.node("Resource", "file:~/a.md", "a.md", {}, 100, "Note");
        const auto page = g.node("Resource", "https://x.example/a", "a.md", {}, 100, "WebPage");
        const auto doc = g.node("Resource", "https://x.example/doc", "문서", {}, 100, std::nullopt);
        const auto same = g.node("Resource", "https://x.example/other", "문서", {}, 100, "WebPage");
        g.edge(late, doc, "TOUCHED");
        g.edge(early, note, "TOUCHED");
        g.edge(early, page, "TOUCHED");
        g.edge(late, same, "TOUCHED");
        g.edge(late, g.node("App", "code", "VS Code"), "USED");
        g.edge(late, g.node("Problem", "p", "빌드 실패"), "HIT");
        for (int i = 0; i < 10; ++i) {
            const auto topic = g.node("Topic", "topic" + std::to_string(i), "주제" + std::to_string(i));
            for (int h = 0; h < i / 2 + 1; ++h) g.tx.upsertEdge(task, topic, "ABOUT", {}, 0, 100.0 + i, true);
        }
        g.edge(g.node("LaterItem", "later", "나중에"), task, "FOR");

        // Others: one shares two names, one shares one, one in "기타" shares all.
        const auto share = [&](const std::string& key, std::vector<std::int64_t> resources, bool misc) {
            const auto other = g.node("Task", key, key);
            const auto s = g.node("Session", key + "-s", "", {{"start", 1}});
            g.edge(s, other, "PART_OF");
            for (auto r : resources) g.edge(s, r, "TOUCHED");
            if (misc) g.edge(other, g.node("Theme", "theme:misc", "기타"), "PART_OF");
            return other;
        };
        const auto one = share("하나", {doc}, false);
        const auto two = share("둘", {doc, note}, false);
        share("기타 업무", {doc, note, page}, true);
        share("앱만", {}, false);

        GraphTx tx(c);
        const auto m = TaskMaterials::read(tx, task);
        const auto names = [](const std::vector<TaskMaterials::Item>& items) {
            std::vector<std::string> out;
            for (const auto& i : items) out.push_back(i.name);
            return out;
        };
        EXPECT_EQ(names(m.outputs), (std::vector<std::string>{"a.md"}));
        EXPECT_EQ(names(m.references), (std::vector<std::string>{"a.md", "문서"}));
        EXPECT_EQ(m.references[1].key, "https://x.example/doc");
        EXPECT_EQ(names(m.apps), (std::vector<std::string>{"VS Code"}));
        EXPECT_EQ(names(m.problems), (std::vector<std::string>{"빌드 실패"}));
        EXPECT_EQ(names(m.topics), (std::vector<std::string>{"주제9", "주제8", "주제7", "주제6", "주제5", "주제4",
                                                              "주제3", "주제2"}));
        EXPECT_EQ(names(m.later), (std::vector<std::string>{"나중에"}));
        ASSERT_EQ(m.related.size(), 2u);
        EXPECT_EQ(m.related[0], (TaskMaterials::Related{two, "둘", {"a.md", "문서"}}));
        EXPECT_EQ(m.related[1], (TaskMaterials::Related{one, "하나", {"문서"}}));
        EXPECT_EQ(TaskMaterials::read(tx, 99999), TaskMaterials());
    });
}

TEST(TaskList, listsTasksWithSessionsNewestFirstWithTheirFieldAndSessions) {
    TempDatabase db;
    db.get().write([&](Connection& c) {
        GraphTx tx(c);
        TBox::seed(tx, 1);
        GraphBuilder g{GraphTx(c)};
        const auto typed = g.node("Task", "typed", "문헌 읽기", {{"last_active", 500}, {"active_seconds", 90}});
        g.edge(typed, *tx.node("TaskType", "문헌조사").transform([](const GraphNode& n) { return n.id; }), "INSTANCE_OF");
        const auto themed = g.node("Task", "themed", "과제", {{"last_active", "어제"}}, 700);
        g.edge(themed, *tx.node("TaskType", "문헌조사").transform([](const GraphNode& n) { return n.id; }), "INSTANCE_OF");
        g.edge(themed, g.node("Theme", "theme:study", "학업"), "PART_OF");
        const auto tie = g.node("Task", "tie", "동률", {{"last_active", 500}});
        g.node("Task", "lonely", "세션 없음", {{"last_active", 9999}});
        const auto s1 = g.node("Session", "a", "첫 세션",
                               {{"start", 10}, {"end", 40}, {"active_seconds", 25}, {"summaries", JSONValue::Array{"요약", "", 3}}});
        const auto s2 = g.node("Session", "b", "둘째", {{"start", 50}, {"summary", ""}});
        for (auto s : {s1, s2}) g.edge(s, typed, "PART_OF");
        g.edge(g.node("Session", "c", "c", {{"start", 1}}), themed, "PART_OF");
        g.edge(g.node("Session", "d", "d", {{"start", 1}}), tie, "PART_OF");
        for (auto [key, name, w] : {std::tuple{"com.ombrik.app", "OMBRIK", 900}, {"code", "VS Code", 500}, {"firefox", "Firefox", 400},
                                    {"slack", "Slack", 300}, {"zoom", "Zoom", 200}})
            g.tx.upsertEdge(s1, g.node("App", key, name), "USED", {}, w, 10, false);
        g.edge(s1, g.node("Resource", "https://x", "x"), "TOUCHED");

        const auto list = TaskList::read(tx);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].key, "themed");  // "last_active" is no number: its update time counts
        EXPECT_EQ(list[0].field, "학업");
        EXPECT_EQ(list[0].taskType, "문헌조사");
        EXPECT_EQ(list[1].key, "typed");
        EXPECT_EQ(list[1].field, "정보수집");
        EXPECT_EQ(list[1].activeSeconds, 90);
        EXPECT_EQ(list[1].sessionCount, 2);
        EXPECT_EQ(list[2].key, "tie");  // equal last activity: node order
        EXPECT_EQ(list[2].field, std::nullopt);

        const auto sessions = TaskList::sessions(tx, typed);
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[0].title, "둘째");
        EXPECT_TRUE(sessions[0].summaries.empty());
        EXPECT_EQ(sessions[1].summaries, (std::vector<std::string>{"요약", ""}));
        EXPECT_EQ(sessions[1].apps, (std::vector<std::string>{"VS Code", "Firefox", "Slack"}));
        EXPECT_EQ(sessions[1].resourceCount, 1);
        EXPECT_EQ(sessions[1].end, 40);
        EXPECT_EQ(sessions[1].activeSeconds, 25);  // the time worked, as its task counts it
        EXPECT_EQ(sessions[0].activeSeconds, std::nullopt);
    });
}

TEST(DemoGraph, theSampleGraphListsItsTasksInTheirWrittenOrder) {
    TempDatabase db;
    const auto written = DemoGraph::write(db.get(), 2'000'000'000);
    const auto list = db.get().read([](Connection& c) {
        GraphTx tx(c);
        return TaskList::read(tx);
    });
    std::vector<std::int64_t> ids;
    for (const auto& t : list) ids.push_back(t.id);
    EXPECT_EQ(ids, written.tasks);
}

}  // namespace
