#include "GraphTestSupport.hpp"
#include "JudgeTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Ontology/AssignmentApplier.hpp"
#include "TessaloomCore/Ontology/AssignmentCheck.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr double kNow = 1'772'874'000;

AssignmentPatch patch(const std::string& json) {
    auto p = AssignmentPatch::decodeLenient(json);
    EXPECT_TRUE(p) << json;
    return p.value_or(AssignmentPatch{});
}

std::vector<ActivityRow> rows(std::initializer_list<int> numbers) {
    std::vector<ActivityRow> out;
    for (int n : numbers) out.push_back(makeRow(n));
    return out;
}

class ApplierTest : public ::testing::Test {
protected:
    TempDatabase database;
    TLDatabase& db = database.get();

    void SetUp() override {
        db.write([](Connection& c) {
            GraphTx tx(c);
            TBox::seed(tx, 0);
        });
    }

    template <class F>
    auto inTx(F&& f) {
        return db.write([&](Connection& c) {
            GraphTx tx(c);
            return f(tx);
        });
    }

    AssignmentApplier::Result apply(const AssignmentPatch& p, const std::vector<ActivityRow>& r, bool complete = true) {
        return inTx([&](GraphTx& tx) { return AssignmentApplier{}.apply(p, r, tx, kNow, complete); });
    }

    std::int64_t count(const std::string& sql) {
        return db.read([&](Connection& c) { return c.scalarInt(sql).value_or(0); });
    }
};

}  // namespace

TEST_F(ApplierTest, aJudgedBatchBecomesTasksTopicsProblemsItemsAndSessions) {
    const auto existing = inTx([](GraphTx& tx) {
        return tx.upsertNode("Task", "t_old", std::nullopt, "주간 보고서", {{"status", JSONValue("active")}, {"goal", JSONValue("")}}, 1);
    });
    auto batch = rows({1, 2, 3, 4, 5, 6});
    batch[0].type = "Document";
    batch[1].projectKey = "proj:a";
    batch[1].projectTitle = "Alpha";
    const auto p = patch(R"({
        "tasks": [
            {"ref": "E", "match": "existing", "id": "t_old", "goal": "팀 보고"},
            {"ref": "N", "match": "new", "title": "  졸업   논문 ", "goal": "논문 제출", "task_type": "문서작성"},
            {"ref": "M", "match": "new", "title": "졸업 논문"},
            {"ref": "C", "match": "new", "title": "회의"},
            {"ref": "U", "match": "new", "title": "쓰이지 않는 일"}],
        "rows": [
            {"rows": "1-2", "task": "N", "reason": "초안"},
            {"rows": "3", "task": "E", "resource": false, "reason": "보고"},
            {"rows": "4", "task": "C", "reason": "회의"},
            {"rows": "5", "task": "OFF", "reason": "게임"},
            {"rows": "6", "task": "M", "reason": "같은 논문"}],
        "work": [
            {"task": "N", "summary": " 서론을 썼다 ", "topics": ["머신러닝", "Firefox", "머신러닝 ", "Alpha", "기타"]},
            {"task": "E", "summary": "보고서를 정리했다", "topics": ["머신러닝"]}],
        "problems": [
            {"row": 2, "kind": "build", "message": " 빌드 실패 ", "resolved_by_row": 1},
            {"row": 5, "kind": "build", "message": "이탈 행의 문제"}],
        "later_items": [{"row": 3, "text": "표 고치기"}, {"row": 4, "text": "회의 후속"}]
    })");
    const auto result = apply(p, batch);
    const auto& s = result.stats;
    EXPECT_EQ(s.tasksCreated, 1) << "two definitions of one title make one task; unused ones none";
    EXPECT_EQ(s.offTaskRows, 2) << "off in any case, and a category";
    EXPECT_EQ(s.topics, 1);
    EXPECT_EQ(s.problems, 1);
    EXPECT_EQ(s.laterItems, 1);
    EXPECT_EQ(s.uncoveredRows, 0);
    EXPECT_EQ(s.unassignedRows, 0);
    EXPECT_GE(s.sessions, 2);

    const auto& a = result.assignments;
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].taskId, a[5].taskId);
    EXPECT_EQ(a[2].taskId, existing);
    EXPECT_TRUE(a[0].resource) << "a document is a resource by default";
    EXPECT_FALSE(a[1].resource) << "a web page is not";
    EXPECT_FALSE(a[2].resource);
    EXPECT_EQ(a[3], (RowAssignment{batch[3], std::nullopt, false, true, "회의"}));
    EXPECT_TRUE(a[4].offTask);

    inTx([&](GraphTx& tx) {
        const auto task = *tx.node(*a[0].taskId);
        EXPECT_EQ(task.title, "졸업 논문");
        EXPECT_TRUE(task.key.starts_with("t_"));
        EXPECT_EQ(task.props.at("goal"), JSONValue("논문 제출"));
        EXPECT_EQ(task.props.at("active_seconds"), JSONValue(360.0));
        EXPECT_EQ(task.props.at("last_active"), JSONValue(batch[5].end));
        EXPECT_EQ(tx.edgesFrom(task.id, "INSTANCE_OF").size(), 1u);
        EXPECT_EQ(tx.node("Task", "t_old")->props.at("goal"), JSONValue("팀 보고")) << "an empty goal is filled";
        const auto topic = tx.node("Topic", "머신러닝");
        ASSERT_TRUE(topic);
        EXPECT_EQ(tx.edgesTo(topic->id, "ABOUT").size(), 2u);
        const auto problems = tx.nodes("Problem");
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].key, "problem:build:" + StableHash::shortHex("빌드 실패"));
        EXPECT_EQ(problems[0].title, "빌드 실패");
        EXPECT_EQ(tx.edgesTo(problems[0].id, "HIT").size(), 1u);
        const auto later = tx.nodes("LaterItem");
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0].title, "표 고치기");
        EXPECT_EQ(tx.edgesFrom(later[0].id, "FOR").at(0).dst, existing);
    });
}

TEST_F(ApplierTest, incompletePatchesAreRefusedAndLeaveNothing) {
    struct Case {
        const char* patch;
        std::string error;
    };
    const Case cases[] = {
        {R"({"tasks": [], "rows": [{"rows": "1", "task": "off"}, {"rows": "1", "task": "off"}], "work": []})", "incompleteRows"},
        {R"({"tasks": [], "rows": [{"rows": "1-3", "task": "off"}], "work": []})", "incompleteRows"},
        {R"({"tasks": [{"ref": "A", "match": "new", "title": "새 일"}], "rows": [{"rows": "1", "task": "A"}, {"rows": "2", "task": "B"}], "work": []})",
         "unknownTask(\"B\")"},
        {R"({"tasks": [{"ref": "A", "match": "existing", "id": "gone"}], "rows": [{"rows": "1-2", "task": "A"}], "work": []})",
         "unknownTask(\"A\")"},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            apply(patch(c.patch), rows({1, 2}));
        } catch (const AssignmentApplier::ValidationError& e) {
            error = e.description();
        }
        EXPECT_EQ(error, c.error) << c.patch;
        EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Session')"), 0) << c.patch;
        EXPECT_EQ(AssignmentCheck::rejection(patch(c.patch), rows({1, 2}), {}, kNow), c.error);
    }
    // Without the completeness demand, the rest is simply unassigned.
    const auto loose = apply(patch(cases[2].patch), rows({1, 2, 3}), false);
    EXPECT_EQ(loose.stats.uncoveredRows, 1);
    EXPECT_EQ(loose.stats.unassignedRows, 1);
    EXPECT_EQ(loose.assignments[2], (RowAssignment{makeRow(3), std::nullopt, true, false, std::nullopt}));
}

TEST_F(ApplierTest, theCheckAcceptsWhatABatchWouldApply) {
    const auto p = patch(R"({"tasks": [{"ref": "A", "match": "existing", "id": "task-9"}, {"ref": "B", "match": "new", "title": "새 과제"}],
        "rows": [{"rows": "1", "task": "A"}, {"rows": "2", "task": "B"}], "work": []})");
    const std::vector<TaskDigest> open{makeTask("task-9", "대시보드")};
    EXPECT_EQ(AssignmentCheck::rejection(p, rows({1, 2}), open, kNow), std::nullopt);
    EXPECT_EQ(AssignmentCheck::rejection(p, rows({1, 2}), {}, kNow), "unknownTask(\"A\")");
    EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE label = 'Task'"), 0) << "the user's graph is never touched";
}

TEST_F(ApplierTest, keysThatMeetAnotherNodesKeyAreLengthened) {
    // Nodes already holding the eight-digit keys, under other titles.
    const std::string seconds = std::to_string(static_cast<std::int64_t>(kNow));
    inTx([&](GraphTx& tx) {
        tx.upsertNode("Task", "t_" + StableHash::shortHex("새 과제|" + seconds), std::nullopt, "전혀 다른 일", {}, 1);
        tx.upsertNode("Problem", "problem:build:" + StableHash::shortHex("빌드 실패"), "build", "다른 문제", {}, 1);
        tx.upsertNode("LaterItem", "later:" + StableHash::shortHex("표 고치기"), std::nullopt, "다른 할 일", {}, 1);
    });
    const auto result = apply(patch(R"({"tasks": [{"ref": "B", "match": "new", "title": "새 과제"}],
        "rows": [{"rows": "1", "task": "B"}], "work": [],
        "problems": [{"row": 1, "kind": "build", "message": "빌드 실패"}], "later_items": [{"row": 1, "text": "표 고치기"}]})"),
                              rows({1}));
    EXPECT_EQ(result.stats.tasksCreated, 1);
    inTx([&](GraphTx& tx) {
        const auto task = tx.node(*result.assignments[0].taskId);
        EXPECT_EQ(task->title, "새 과제");
        EXPECT_EQ(task->key, "t_" + Crypto::sha256Hex("새 과제|" + seconds).substr(0, 16));
        EXPECT_EQ(tx.nodes("Problem").size(), 2u);
        EXPECT_EQ(tx.nodes("LaterItem").size(), 2u);
        EXPECT_EQ(tx.nodes("Task").size(), 2u);
    });
    // The same problem again merges into its node.
    apply(patch(R"({"tasks": [{"ref": "B", "match": "new", "title": "새 과제"}], "rows": [{"rows": "1", "task": "B"}], "work": [],
        "problems": [{"row": 1, "kind": "build", "message": "빌드 실패"}]})"),
          rows({1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE label = 'Problem'"), 2);
}

TEST(ApplyStats, jsonAndSummary) {
    ApplyStats s;
    s.sessions = 2;
    s.sessionsExtended = 1;
    s.tasksCreated = 1;
    s.resources = 5;
    EXPECT_EQ(ApplyStats::fromJSON(s.toJSON()), s);
    EXPECT_EQ(s.toJSON().find("deferredJudgmentRows"), std::string::npos);
    s.deferredJudgmentRows = 3;
    EXPECT_EQ(ApplyStats::fromJSON(s.toJSON()), s);

    struct Case {
        const char* json;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {R"({"sessions":2,"sessionsExtended":1,"tasksCreated":1,"resources":5})", "세션 3개, 새 업무 1개, 자료 5개"},
        {R"({"resources":3})", "세션 0개, 새 업무 0개, 자료 3개"},
        {R"({"sessions":"x","resources":2.7})", "세션 0개, 새 업무 0개, 자료 2개"},
        {"{}", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyStats::summary(c.json), c.summary) << c.json;
}
