#include "TessaloomCore/Ontology/NodeDetail.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "core/GraphTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::GraphBuilder;
using tessaloom::testing::TempDatabase;
using Object = JSONValue::Object;
using Link = NodeDetail::Link;

namespace {

struct Summary {
    std::string title;
    int total;
    std::vector<std::string> keys;
    bool operator==(const Summary&) const = default;
};

std::vector<Summary> sectionsOf(const NodeDetail& d) {
    std::vector<Summary> out;
    for (const auto& s : d.sections) {
        Summary sum{s.title, s.total, {}};
        for (const auto& l : s.links) sum.keys.push_back(l.key);
        out.push_back(sum);
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Summary& s) {
    os << s.title << "(" << s.total << "):";
    for (const auto& k : s.keys) os << " " << k;
    return os;
}

class NodeDetailTest : public ::testing::Test {
protected:
    TempDatabase db;

    template <class F>
    void graph(F&& f) {
        db.get().write([&](Connection& c) {
            GraphBuilder g{GraphTx(c)};
            f(g);
        });
    }

    std::optional<NodeDetail> detail(const char* label, const char* key, int limit = 30) {
        return db.get().read([&](Connection& c) { return NodeDetailBuilder::build(label, key, c, limit); });
    }
};

}  // namespace

TEST_F(NodeDetailTest, sessionShowsTimesNotesAndNeighbours) {
    graph([](GraphBuilder& g) {
        const auto s = g.node("Session", "s", "세션", {{"start", 1000}, {"active_seconds", 600},
                                                     {"summaries", JSONValue::Array{"하나", 3, "둘"}}, {"summary", "x"}});
        const auto before = g.node("Session", "before", "", {{"start", 500}});
        const auto after = g.node("Session", "after", "", {{"start", 2000}});
        g.edge(s, g.node("Task", "t", "업무"), "PART_OF");
        g.edge(s, g.node("Resource", "small"), "TOUCHED", 5);
        g.edge(s, g.node("Resource", "big"), "TOUCHED", 50);
        g.edge(s, g.node("App", "code"), "USED", 7);
        g.edge(s, g.node("Problem", "p"), "HIT");
        g.edge(s, after, "SWITCHED_TO");
        g.edge(before, s, "SWITCHED_TO");
        g.edge(after, s, "SWITCHED_TO");
    });
    const auto d = detail("Session", "s");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kindName, "세션");
    EXPECT_TRUE(d->resumable);
    EXPECT_FALSE(d->openable);
    EXPECT_TRUE(d->erasable);
    EXPECT_FALSE(d->address);
    EXPECT_EQ(d->facts, (std::vector<NodeDetail::Fact>{{"시작", NodeDetail::Time{1000}},
                                                       {"끝", NodeDetail::Time{1000}},
                                                       {"활동 시간", NodeDetail::Duration{600}}}));
    EXPECT_EQ(d->notes, (std::vector<std::string>{"하나", "둘"}));
    EXPECT_EQ(sectionsOf(*d), (std::vector<Summary>{{"업무", 1, {"t"}},
                                                    {"만진 자료", 2, {"big", "small"}},
                                                    {"쓴 앱", 1, {"code"}},
                                                    {"문제", 1, {"p"}},
                                                    {"이어진 세션", 3, {"before", "after", "after"}}}));
    EXPECT_EQ(d->sections[1].links[0].seconds, 50);
    EXPECT_EQ(d->sections[4].links[0].at, 500);
    EXPECT_FALSE(d->sections[4].links[0].seconds);
}

TEST_F(NodeDetailTest, sessionNotesAndTimesFallBack) {
    graph([](GraphBuilder& g) {
        g.node("Session", "empty-array", "", {{"summaries", JSONValue::Array{}}, {"summary", "x"}}, 70);
        g.node("Session", "numbers", "", {{"summaries", JSONValue::Array{1, 2}}, {"summary", "x"}}, 70);
        g.node("Session", "single", "", {{"summary", "하나뿐"}, {"start", 10}, {"end", 90}}, 70);
    });
    EXPECT_TRUE(detail("Session", "empty-array")->notes.empty());
    EXPECT_TRUE(detail("Session", "numbers")->notes.empty());
    const auto single = detail("Session", "single");
    EXPECT_EQ(single->notes, (std::vector<std::string>{"하나뿐"}));
    EXPECT_EQ(single->facts[1], (NodeDetail::Fact{"끝", NodeDetail::Time{90}}));
    const auto bare = detail("Session", "empty-array");
    EXPECT_EQ(bare->facts[0], (NodeDetail::Fact{"시작", NodeDetail::Time{70}}));
    EXPECT_EQ(bare->facts[1], (NodeDetail::Fact{"끝", NodeDetail::Time{70}}));
    EXPECT_EQ(bare->facts[2], (NodeDetail::Fact{"활동 시간", NodeDetail::Duration{0}}));
    EXPECT_FALSE(detail("Session", "missing"));
    EXPECT_FALSE(detail("session", "single"));
}

TEST_F(NodeDetailTest, resourceRanksTasksBySecondsThenTitleAndCutsSectionsAtTheLimit) {
    graph([](GraphBuilder& g) {
        const auto r = g.node("Resource", "https://a.org/doc", "문서", {{"last_seen", 9000}}, 100, "WebPage");
        const auto alpha = g.node("Task", "alpha", "alpha");
        const auto beta = g.node("Task", "beta", "beta");
        const auto korean = g.node("Task", "korean", "가나");
        const auto big = g.node("Task", "big", "zzz");
        const struct { const char* key; double start; std::int64_t task; double seconds; } sessions[] = {
            {"s1", 300, alpha, 10}, {"s2", 100, beta, 10}, {"s3", 200, korean, 10}, {"s4", 400, big, 30}};
        for (const auto& s : sessions) {
            const auto id = g.node("Session", s.key, "", {{"start", s.start}});
            g.edge(id, s.task, "PART_OF");
            g.edge(id, r, "TOUCHED", s.seconds, 500 + s.start);
        }
        g.edge(r, g.node("Project", "/w/p"), "BELONGS_TO");
        g.edge(g.node("Problem", "p"), r, "RESOLVED_BY");
    });
    const auto d = detail("Resource", "https://a.org/doc");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kindName, "자료 · WebPage");
    EXPECT_EQ(d->address, "https://a.org/doc");
    EXPECT_TRUE(d->openable);
    EXPECT_EQ(d->facts, (std::vector<NodeDetail::Fact>{{"본 시간", NodeDetail::Duration{60}},
                                                       {"처음", NodeDetail::Time{100}},
                                                       {"마지막", NodeDetail::Time{9000}}}));
    EXPECT_EQ(sectionsOf(*d), (std::vector<Summary>{{"쓴 업무", 4, {"big", "korean", "beta", "alpha"}},
                                                    {"세션", 4, {"s4", "s1", "s3", "s2"}},
                                                    {"프로젝트", 1, {"/w/p"}},
                                                    {"해결한 문제", 1, {"p"}}}));
    EXPECT_EQ(d->sections[0].links[0], (Link{"Task", "big", "zzz", 30.0, std::nullopt}));
    EXPECT_EQ(d->sections[1].links[0], (Link{"Session", "s4", "", 30.0, 400.0}));
    EXPECT_EQ(d->sections[0].links[0].id(), "Task|big");

    const auto cut = detail("Resource", "https://a.org/doc", 2);
    EXPECT_EQ(sectionsOf(*cut)[1], (Summary{"세션", 4, {"s4", "s1"}}));
    const auto none = detail("Resource", "https://a.org/doc", 0);
    ASSERT_EQ(none->sections.size(), 4u);
    EXPECT_TRUE(none->sections[0].links.empty());
    EXPECT_EQ(none->sections[0].total, 4);
}

TEST_F(NodeDetailTest, labelsWithoutNeighbours) {
    graph([](GraphBuilder& g) {
        g.node("Resource", "lonely", "", {{"last_seen", 50}}, 100);
        g.node("App", "code", "", {}, 70);
        g.tx.setProps(g.tx.node("App", "code")->id, {}, 80);
        g.node("Theme", "연구");
        g.node("Topic", "rag");
        g.node("Mystery", "m", "", {}, 1, "");
    });
    EXPECT_EQ(detail("Resource", "lonely")->facts,
              (std::vector<NodeDetail::Fact>{{"본 시간", NodeDetail::Duration{0}},
                                             {"처음", NodeDetail::Time{100}},
                                             {"마지막", NodeDetail::Time{100}}}));
    EXPECT_EQ(detail("App", "code")->facts[1], (NodeDetail::Fact{"마지막", NodeDetail::Time{80}}));
    const auto theme = detail("Theme", "연구");
    EXPECT_EQ(theme->facts, (std::vector<NodeDetail::Fact>{{"업무", NodeDetail::Count{0}},
                                                           {"작업 시간", NodeDetail::Duration{0}}}));
    EXPECT_TRUE(theme->sections.empty());
    EXPECT_EQ(detail("Topic", "rag")->facts, (std::vector<NodeDetail::Fact>{{"업무", NodeDetail::Count{0}}}));
    const auto mystery = detail("Mystery", "m");
    EXPECT_EQ(mystery->kindName, "Mystery · ");
    EXPECT_TRUE(mystery->erasable);
}

TEST_F(NodeDetailTest, themeTopicProblemLaterItemProjectAndTypes) {
    graph([](GraphBuilder& g) {
        const auto theme = g.node("Theme", "연구");
        const auto t1 = g.node("Task", "t1", "", {{"active_seconds", 100}, {"last_active", 50}});
        const auto t2 = g.node("Task", "t2", "", {{"active_seconds", "?"}, {"last_active", 90}});
        const auto t3 = g.node("Task", "t3", "", {{"active_seconds", 20}});
        for (auto t : {t3, t1, t2}) g.edge(t, theme, "PART_OF");

        const auto topic = g.node("Topic", "rag");
        g.edge(t1, topic, "ABOUT");
        g.tx.upsertEdge(t2, topic, "ABOUT", {}, 0, 1, true);
        g.tx.upsertEdge(t2, topic, "ABOUT", {}, 0, 1, true);
        g.edge(g.node("Resource", "r"), topic, "ABOUT");

        const auto problem = g.node("Problem", "p", "", {{"kind", "build"}, {"at", 77}});
        const auto s = g.node("Session", "s", "", {{"start", 5}});
        g.edge(s, t1, "PART_OF");
        g.edge(s, problem, "HIT");
        g.edge(problem, g.node("Resource", "fix"), "RESOLVED_BY");
        g.node("Problem", "typed", "", {{"kind", "build"}}, 33, "crash");

        g.edge(g.node("LaterItem", "later", "", {{"done", true}}), t1, "FOR");
        g.node("LaterItem", "open", "", {{"done", "yes"}}, 44);

        const auto project = g.node("Project", "/w/p");
        g.edge(g.node("Resource", "code.cpp"), project, "BELONGS_TO");
        g.edge(t1, project, "ON");

        const auto parent = g.node("TaskType", "산출물작성");
        const auto type = g.node("TaskType", "코드작성");
        g.edge(type, parent, "SUBCLASS_OF");
        g.edge(t1, type, "INSTANCE_OF");
    });

    const auto theme = detail("Theme", "연구");
    EXPECT_EQ(theme->facts, (std::vector<NodeDetail::Fact>{{"업무", NodeDetail::Count{3}},
                                                           {"작업 시간", NodeDetail::Duration{120}}}));
    EXPECT_EQ(sectionsOf(*theme), (std::vector<Summary>{{"업무", 3, {"t2", "t1", "t3"}}}));
    EXPECT_EQ(theme->sections[0].links[0], (Link{"Task", "t2", "", std::nullopt, 90.0}));
    EXPECT_EQ(theme->sections[0].links[2], (Link{"Task", "t3", "", 20.0, std::nullopt}));

    const auto topic = detail("Topic", "rag");
    EXPECT_EQ(topic->facts, (std::vector<NodeDetail::Fact>{{"업무", NodeDetail::Count{2}}}));
    EXPECT_EQ(sectionsOf(*topic), (std::vector<Summary>{{"업무", 2, {"t2", "t1"}}}));

    const auto problem = detail("Problem", "p");
    EXPECT_EQ(problem->facts, (std::vector<NodeDetail::Fact>{{"종류", NodeDetail::Text{"build"}},
                                                             {"때", NodeDetail::Time{77}}}));
    EXPECT_EQ(sectionsOf(*problem), (std::vector<Summary>{{"세션", 1, {"s"}}, {"업무", 1, {"t1"}},
                                                          {"해결한 자료", 1, {"fix"}}}));
    EXPECT_EQ(detail("Problem", "typed")->facts, (std::vector<NodeDetail::Fact>{{"종류", NodeDetail::Text{"crash"}},
                                                                                {"때", NodeDetail::Time{33}}}));

    EXPECT_EQ(detail("LaterItem", "later")->facts[0], (NodeDetail::Fact{"상태", NodeDetail::Text{"끝남"}}));
    EXPECT_EQ(sectionsOf(*detail("LaterItem", "later")), (std::vector<Summary>{{"업무", 1, {"t1"}}}));
    EXPECT_EQ(detail("LaterItem", "open")->facts, (std::vector<NodeDetail::Fact>{{"상태", NodeDetail::Text{"아직"}},
                                                                                 {"때", NodeDetail::Time{44}}}));

    const auto project = detail("Project", "/w/p");
    EXPECT_EQ(project->address, "/w/p");
    EXPECT_FALSE(project->openable);
    EXPECT_TRUE(project->facts.empty());
    EXPECT_EQ(sectionsOf(*project), (std::vector<Summary>{{"업무", 1, {"t1"}}, {"자료", 1, {"code.cpp"}}}));

    const auto type = detail("TaskType", "코드작성");
    EXPECT_FALSE(type->erasable);
    EXPECT_EQ(type->kindName, "업무 종류");
    EXPECT_EQ(sectionsOf(*type), (std::vector<Summary>{{"업무", 1, {"t1"}}, {"상위 종류", 1, {"산출물작성"}}}));
    EXPECT_EQ(sectionsOf(*detail("TaskType", "산출물작성")), (std::vector<Summary>{{"하위 종류", 1, {"코드작성"}}}));

    // A task takes the generic rule: outgoing edges first, grouped by kind.
    const auto task = detail("Task", "t1");
    EXPECT_TRUE(task->facts.empty());
    EXPECT_EQ(sectionsOf(*task), (std::vector<Summary>{{"분야", 1, {"연구"}},
                                                       {"주제", 1, {"rag"}},
                                                       {"프로젝트", 1, {"/w/p"}},
                                                       {"업무 종류", 1, {"코드작성"}},
                                                       {"세션", 1, {"s"}},
                                                       {"나중에 할 일", 1, {"later"}}}));
}
