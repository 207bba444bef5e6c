#include "JudgeTestSupport.hpp"

#include "TessaloomCore/Ontology/Staged/FlowGraphRunner.hpp"
#include "TessaloomCore/Ontology/Staged/StagedPipeline.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

std::vector<std::string> stages(const std::vector<StageCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.stage);
    return out;
}

PipelineError runExpectingFailure(const JudgeInput& in, ScriptedLLM& llm) {
    FlowGraphRunner runner;
    try {
        StagedPipeline::run(in, llm, runner);
    } catch (const PipelineError& e) {
        return e;
    }
    ADD_FAILURE() << "the run did not fail";
    return PipelineError::lostState();
}

}  // namespace

TEST(StagedPipeline, aBatchWithoutWorkStopsAfterClassifying) {
    ScriptedLLM llm({R"({"rows": [{"rows": "1-2", "kind": "off", "reason": "게임"}, {"rows": "3", "kind": "none", "reason": "내용 없음"}]})"});
    FlowGraphRunner runner;
    const auto out = StagedPipeline::run(input({1, 2, 3}), llm, runner);
    EXPECT_EQ(llm.calls.size(), 1u);
    EXPECT_TRUE(out.patch.tasks.empty());
    EXPECT_TRUE(out.patch.work.empty());
    EXPECT_EQ(out.patch.problems, std::vector<AssignmentPatch::ProblemRef>{});
    ASSERT_EQ(out.patch.rows.size(), 3u);
    EXPECT_EQ(out.patch.rows[0], (AssignmentPatch::RowRef{"1", "off", false, "게임"}));
    EXPECT_EQ(out.patch.rows[2], (AssignmentPatch::RowRef{"3", std::nullopt, false, "내용 없음"}));
    EXPECT_EQ(stages(out.calls), (std::vector<std::string>{"classify"}));
    EXPECT_EQ(out.calls[0].model, "answered-model");
    EXPECT_EQ(out.calls[0].promptTokens, 11);
}

TEST(StagedPipeline, rowsLeftOutAreAskedOnceMoreThenTheRunFails) {
    ScriptedLLM llm({R"({"rows": [{"rows": "1-2, 4-6", "kind": "none", "reason": ""}, {"rows": "99", "kind": "work"}]})",
                     R"({"rows": [{"rows": "3", "kind": "none", "reason": ""}, {"rows": "1", "kind": "work"}]})"});
    const PipelineError e = runExpectingFailure(input({1, 2, 3, 4, 5, 6, 7}), llm);
    EXPECT_EQ(e.description(), "① 업무 여부 단계가 행 1개를 판정하지 못함 (7)");
    EXPECT_EQ(stages(e.calls()), (std::vector<std::string>{"classify", "classify"}));
    ASSERT_EQ(llm.calls.size(), 2u);
    EXPECT_TRUE(mentionsRow(llm.calls[1].user, 3) && mentionsRow(llm.calls[1].user, 7));
    EXPECT_FALSE(mentionsRow(llm.calls[1].user, 1));
}

TEST(StagedPipeline, classifyAssignDescribeToAPatch) {
    ScriptedLLM llm({
        R"({"rows": [{"rows": "1-3", "kind": "work", "reason": "작업"}, {"rows": "4", "kind": "off", "reason": "쇼핑"}]})",
        R"({"tasks": [{"ref": "A", "match": "new", "title": "졸업 논문", "goal": "논문 제출"}, {"ref": "B", "match": "new"}],
            "rows": [{"rows": "1-2", "task": "A", "reason": "초안"}, {"rows": "3", "task": "T7", "reason": "검토"}]})",
        R"({"resources": [{"rows": "1", "resource": true}, {"rows": "3", "resource": false}],
            "work": [{"task": "A", "summary": "서론을 썼다", "topics": ["머신러닝"], "task_type": "글쓰기"}],
            "problems": [{"row": 2, "kind": "build", "message": "빌드 실패"}]})",
    });
    FlowGraphRunner runner;
    const auto out = StagedPipeline::run(input({1, 2, 3, 4}, {makeTask("T7", "세미나 준비")}), llm, runner);
    EXPECT_EQ(stages(out.calls), (std::vector<std::string>{"classify", "assign", "describe"}));
    EXPECT_EQ((std::vector<std::string>{llm.calls[0].tool, llm.calls[1].tool, llm.calls[2].tool}),
              (std::vector<std::string>{"classify_rows", "assign_tasks", "describe_work"}));
    EXPECT_NE(llm.calls[2].user.find("## A | NEW | 졸업 논문 | goal: 논문 제출"), std::string::npos);
    EXPECT_NE(llm.calls[2].user.find("## T7 | existing | 세미나 준비"), std::string::npos);

    const AssignmentPatch& p = out.patch;
    ASSERT_EQ(p.tasks.size(), 2u);  // B was defined but never used
    EXPECT_EQ(p.tasks[0], (AssignmentPatch::TaskDef{"A", "new", std::nullopt, "졸업 논문", "논문 제출", "글쓰기"}));
    EXPECT_EQ(p.tasks[1], (AssignmentPatch::TaskDef{"T7", "existing", "T7", std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_EQ(p.rows.size(), 4u);
    EXPECT_EQ(p.rows[0], (AssignmentPatch::RowRef{"1", "A", true, "초안"}));
    EXPECT_EQ(p.rows[1], (AssignmentPatch::RowRef{"2", "A", std::nullopt, "초안"}));  // no flag given: none, not false
    EXPECT_EQ(p.rows[2], (AssignmentPatch::RowRef{"3", "T7", false, "검토"}));
    EXPECT_EQ(p.rows[3], (AssignmentPatch::RowRef{"4", "off", false, "쇼핑"}));
    ASSERT_EQ(p.work.size(), 1u);
    ASSERT_TRUE(p.problems && p.problems->size() == 1);
    EXPECT_EQ(p.laterItems, std::vector<AssignmentPatch::LaterRef>{});
}

TEST(StagedPipeline, workSentOffByTheAssignStageIsNotDescribed) {
    ScriptedLLM llm({R"({"rows": [{"rows": "1", "kind": "work", "reason": "?"}]})",
                     R"({"tasks": [], "rows": [{"rows": "1", "task": "off", "reason": "목표 없음"}]})"});
    FlowGraphRunner runner;
    const auto out = StagedPipeline::run(input({1}), llm, runner);
    EXPECT_EQ(stages(out.calls), (std::vector<std::string>{"classify", "assign"}));
    EXPECT_EQ(out.patch.rows, (std::vector<AssignmentPatch::RowRef>{{"1", "off", false, "목표 없음"}}));
}

TEST(StagedPipeline, aFailedCallEndsTheRunWithItsRecord) {
    struct Case { std::vector<ScriptedLLM::Answer> answers; std::string description; std::vector<std::string> stages; };
    const std::string work = R"({"rows": [{"rows": "1", "kind": "work", "reason": "x"}]})";
    const std::string assigned = R"({"tasks": [{"ref": "A"}], "rows": [{"rows": "1", "task": "A"}]})";
    const Case cases[] = {
        {{LLMError::transport("timed out")}, "① 업무 여부 단계 호출 실패: 연결 실패: timed out", {"classify"}},
        {{work, std::runtime_error("bad bytes")}, "② 업무 대입 단계 호출 실패: bad bytes", {"classify", "assign"}},
        {{work, assigned, LLMError::http(429, "slow down")}, "③ 클래스 부여 단계 호출 실패: HTTP 429: slow down",
         {"classify", "assign", "describe"}},
    };
    for (const auto& c : cases) {
        ScriptedLLM llm(c.answers);
        const PipelineError e = runExpectingFailure(input({1}), llm);
        EXPECT_EQ(e.kase(), PipelineError::Case::stageFailed);
        EXPECT_EQ(e.description(), c.description);
        EXPECT_EQ(stages(e.calls()), c.stages);
        EXPECT_EQ(e.calls().back().model, "scripted-model");
        EXPECT_TRUE(e.calls().back().raw.empty() && e.calls().back().arguments.empty());
    }
}

TEST(StagedPipeline, aSecondAssignRunKeepsNewReferencesApart) {
    ScriptedLLM llm({
        R"({"rows": [{"rows": "4-9", "kind": "work", "reason": ""}]})",
        R"({"tasks": [{"ref": "A", "match": "new", "title": "첫째"}, {"ref": "B", "match": "new"}],
            "rows": [{"rows": "4-5", "task": "A"}, {"rows": "6", "task": "T7"}, {"rows": "7", "task": "T9"},
                     {"rows": "8", "task": "A"}, {"rows": "1", "task": "A"}]})",
        R"({"tasks": [{"ref": "A", "match": "new", "title": "둘째"}],
            "rows": [{"rows": "7", "task": "A"}, {"rows": "9", "task": "T7"}]})",
        R"({"resources": [], "work": []})",
    });
    FlowGraphRunner runner;
    const auto out = StagedPipeline::run(input({4, 5, 6, 7, 8, 9}, {makeTask("T7", "세미나")}), llm, runner);
    EXPECT_EQ(stages(out.calls), (std::vector<std::string>{"classify", "assign", "assign", "describe"}));
    EXPECT_TRUE(mentionsRow(llm.calls[2].user, 7) && mentionsRow(llm.calls[2].user, 9));
    EXPECT_FALSE(mentionsRow(llm.calls[2].user, 4));
    std::map<std::string, std::string> byRow;
    for (const auto& r : out.patch.rows) byRow[r.rows] = r.task.value_or("-");
    EXPECT_EQ(byRow, (std::map<std::string, std::string>{
                         {"4", "A"}, {"5", "A"}, {"6", "T7"}, {"7", "r2-A"}, {"8", "A"}, {"9", "T7"}}));
    std::vector<std::string> refs;
    for (const auto& t : out.patch.tasks) refs.push_back(t.ref);
    EXPECT_EQ(refs, (std::vector<std::string>{"A", "T7", "r2-A"}));
    EXPECT_EQ(out.patch.tasks[2].title, "둘째");
}

TEST(StagedPipeline, theJudgementServicePreAssignsBeforeTheModel) {
    auto judge = std::make_shared<ScriptedJudge>([](const std::string& state, const ZulQuestion&) -> std::optional<ZulChoice> {
        if (mentionsRow(state, 2)) return ZulChoice{"T3", 0.9, {}};
        if (mentionsRow(state, 8)) return ZulChoice{"new", 0.95, {}};
        return ZulChoice{"T3", 0.3, {}};
    });
    ScriptedLLM llm({
        R"({"rows": [{"rows": "2-4", "kind": "work"}, {"rows": "8", "kind": "work"}]})",
        R"({"tasks": [{"ref": "A", "match": "new", "title": "새 과제"}], "rows": [{"rows": "8", "task": "A"}]})",
        R"({"tasks": [{"ref": "E", "match": "existing", "id": "T3"}], "rows": [{"rows": "3-4", "task": "E", "reason": "같은 목표"}]})",
        R"({"resources": [], "work": []})",
    });
    JudgeInput in = input({2, 3, 4, 8}, {makeTask("T3", "캡스톤")});
    in.judge = judge;
    FlowGraphRunner runner;
    const auto out = StagedPipeline::run(in, llm, runner);

    EXPECT_EQ(stages(out.calls), (std::vector<std::string>{"classify", "assign-zul", "assign", "assign", "describe"}));
    EXPECT_EQ(judge->asked.size(), 4u);
    EXPECT_NE(llm.calls[1].user.find("OPEN_TASKS:\n(none)"), std::string::npos);  // the judge-new rows alone
    EXPECT_TRUE(mentionsRow(llm.calls[1].user, 8) && !mentionsRow(llm.calls[1].user, 3));
    EXPECT_FALSE(mentionsRow(llm.calls[2].user, 2));  // settled by the service

    std::map<std::string, AssignmentPatch::RowRef> byRow;
    for (const auto& r : out.patch.rows) byRow[r.rows] = r;
    EXPECT_EQ(byRow["2"].task, "T3");
    EXPECT_EQ(byRow["2"].reason, "판단 모델(Zul) 확신 0.90");
    EXPECT_EQ(byRow["3"].task, "T3");
    EXPECT_EQ(byRow["8"].task, "j-A");
    std::vector<std::string> refs;
    for (const auto& t : out.patch.tasks) refs.push_back(t.ref);
    EXPECT_EQ(refs, (std::vector<std::string>{"T3", "j-A"}));
}

TEST(StagedPipeline, taskGroupsFollowFirstUse) {
    JudgeState s(input({1, 2, 3}, {makeTask("T1", "열린 일"), makeTask("T1", "같은 id"), makeTask("T2", "목표 없는 일")}));
    for (int r : {1, 2, 3}) s.verdicts[r] = {RowKind::work, ""};
    s.assignment.rows = {{1, {"B", ""}}, {2, {"A", ""}}, {3, {"B", ""}}};
    s.assignment.tasks = {{"A", "existing", "T1", std::nullopt, std::nullopt, std::nullopt},
                          {"B", "existing", "T404", "제목", std::nullopt, std::nullopt}};
    auto groups = StagedPipeline::taskGroups(s);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].ref, "B");
    EXPECT_TRUE(groups[0].isNew);
    EXPECT_EQ(groups[0].title, "제목");
    EXPECT_EQ(groups[0].rows.size(), 2u);
    EXPECT_FALSE(groups[1].isNew);
    EXPECT_EQ(groups[1].title, "열린 일");  // the first of two tasks with one id

    s.assignment.tasks = {{"A", "existing", "T2", std::nullopt, "정의의 목표", std::nullopt}};
    groups = StagedPipeline::taskGroups(s);
    EXPECT_EQ(groups[1].goal, "정의의 목표");
    EXPECT_EQ(groups[0].title, "B");  // no definition at all
}

TEST(StagedPipeline, patchLeavesUnjudgedRowsAndUnusedTasksOut) {
    JudgeState s(input({1, 2, 3}));
    s.verdicts = {{1, {RowKind::work, "a"}}, {3, {RowKind::work, "c"}}};
    s.assignment.rows = {{3, {"N", "c2"}}};
    s.assignment.tasks = {{"N", "new", std::nullopt, "새 일", std::nullopt, std::nullopt},
                          {"X", "existing", "X", std::nullopt, std::nullopt, "개발"},
                          {"E", "existing", "E", std::nullopt, std::nullopt, "연구"}};
    s.description.taskTypes = {{"N", "글쓰기"}, {"E", "다른"}};
    const auto p = StagedPipeline::patch(s);
    EXPECT_EQ(p.rows, (std::vector<AssignmentPatch::RowRef>{{"3", "N", std::nullopt, "c2"}}));
    ASSERT_EQ(p.tasks.size(), 1u);
    EXPECT_EQ(p.tasks[0].taskType, "글쓰기");
}

TEST(PipelineGraph, mermaidOfTheStagedGraph) {
    EXPECT_EQ(StagedPipeline::graph().mermaid(),
              "flowchart TD\n"
              "    start([준비]) --> classify\n"
              "    classify[\"① 업무 여부\"]\n"
              "    assign[\"② 업무 대입\"]\n"
              "    describe[\"③ 클래스 부여\"]\n"
              "    save([저장])\n"
              "    classify -->|빠진 행| classify\n"
              "    classify -->|업무 행 있음| assign\n"
              "    classify -->|업무 행 없음| save\n"
              "    classify -->|실패| save\n"
              "    assign -->|빠진 행| assign\n"
              "    assign -->|업무 있음| describe\n"
              "    assign -->|업무 없음| save\n"
              "    assign -->|실패| save\n"
              "    describe -->|끝| save");
}
