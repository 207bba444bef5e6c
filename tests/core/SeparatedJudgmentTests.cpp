#include "JudgeTestSupport.hpp"
#include "support/LoopbackServer.hpp"

#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Ontology/Staged/StagedPipeline.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

std::vector<int> numbers(const std::vector<ActivityRow>& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r.row);
    return out;
}

template <class F>
PipelineError failure(F&& f) {
    try {
        f();
    } catch (const PipelineError& e) {
        return e;
    }
    ADD_FAILURE() << "no PipelineError";
    return PipelineError::lostState();
}

std::vector<TaskDigest> tasks(int n) {
    std::vector<TaskDigest> out;
    for (int i = 1; i <= n; ++i) out.push_back(makeTask("T" + std::to_string(i), "업무 " + std::to_string(i)));
    return out;
}

}  // namespace

TEST(DecideSeparately, theModelDecidesEveryRowInOneCall) {
    auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{R"({"rows": [
        {"row": 1, "choice": "T1", "reason": "보고서"},
        {"row": 2, "choice": "T1", "reason": "같은 일"},
        {"row": 3, "choice": "new", "reason": "새 목표"},
        {"row": 4, "choice": "off", "reason": "게임"},
        {"row": 4, "choice": "off", "reason": "게임"},
        {"row": 5, "choice": "none", "reason": "빈 화면"},
        {"row": 6, "choice": "New", "reason": "대소문자"},
        {"row": 7, "choice": "T404", "reason": "없는 일"},
        {"row": 99, "choice": "off", "reason": "없는 행"}]})"});
    const JudgeState s = StagedPipeline::decideSeparately(input({1, 2, 3, 4, 5, 6, 7}, tasks(2)),
                                                          ActivityJudging::gpt(llm));
    EXPECT_EQ(llm->calls.at(0).tool, "choose_activity");
    EXPECT_NE(llm->calls[0].user.find("EXISTING GOALS\nT1: 업무 1\nT2: 업무 2\nROWS (row"), std::string::npos);
    EXPECT_EQ(numbers(s.input.rows), (std::vector<int>{1, 2, 3, 5}));  // undecided rows leave the state
    EXPECT_EQ(s.verdicts.at(3), (RowVerdict{RowKind::work, "새 목표"}));
    EXPECT_EQ(s.verdicts.at(5).kind, RowKind::none);
    EXPECT_EQ(s.assignment.rows.size(), 2u);
    ASSERT_EQ(s.assignment.tasks.size(), 1u);
    EXPECT_EQ(s.assignment.tasks[0], (AssignmentPatch::TaskDef{"T1", "existing", "T1", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(numbers(s.unassigned()), (std::vector<int>{3}));
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].stage, "assign");
}

TEST(DecideSeparately, anAnswerThatDoesNotDecodeDecidesNothing) {
    struct Case { ScriptedLLM::Answer answer; std::vector<int> rows; std::string description; };
    const Case cases[] = {
        {R"({"rows": [{"row": 1, "choice": "off", "reason": "x"}, {"row": 2, "choice": "off"}]})", {1, 2},
         "판단 모델 단계가 행 2개를 판정하지 못함 (1, 2)"},
        {R"({"rows": [{"row": "1", "choice": "off", "reason": "x"}]})", {1}, "판단 모델 단계가 행 1개를 판정하지 못함 (1)"},
        {R"({"rows": []})", {}, "판단 모델 단계가 행 0개를 판정하지 못함 ()"},
        {LLMError::http(500, "down"), {1}, "② 업무 대입 단계 호출 실패: HTTP 500: down"},
    };
    for (const auto& c : cases) {
        auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{c.answer});
        const PipelineError e = failure([&] { StagedPipeline::decideSeparately(input(c.rows), ActivityJudging::gpt(llm)); });
        EXPECT_EQ(e.description(), c.description);
        ASSERT_EQ(e.calls().size(), 1u);
        EXPECT_EQ(e.calls()[0].stage, "assign");
        EXPECT_EQ(llm->calls.size(), 1u);  // the one call is made even for no rows
    }
}

TEST(DecideSeparately, anUnavailableJudgeFailsBeforeAnyCall) {
    try {
        StagedPipeline::decideSeparately(input({1}), ActivityJudging::unavailable("판단 모델 Zul의 API 키를 설정해 주세요."));
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e.description(), "서버가 응답을 만들지 못함: 판단 모델 Zul의 API 키를 설정해 주세요.");
    }
}

TEST(DecideSeparately, theServicePagesOpenTasksSeventeenAtATime) {
    struct Case {
        int openTasks;
        std::vector<ZulChoice> answers;  // in the order asked, for row 1
        std::optional<std::string> decided;
        std::size_t questions;
    };
    const Case cases[] = {
        {17, {{"new", 0.9, {}}}, "new", 1},
        {18, {{"new", 0.9, {}}, {"T18", 0.6, {}}}, "T18", 2},
        {18, {{"new", 0.9, {}}, {"new", 0.9, {}}}, "new", 2},
        {18, {{"new", 0.9, {}}, {"T18", 0.59, {}}}, std::nullopt, 2},  // the earlier "new" is not kept
        {18, {{"T18", 0.99, {}}}, std::nullopt, 1},                     // a task of another page
        {3, {{" new", 0.99, {}}}, std::nullopt, 1},
        {3, {{"off", 0.6, {}}}, "off", 1},
    };
    for (const auto& c : cases) {
        std::size_t asked = 0;
        auto judge = std::make_shared<ScriptedJudge>([&](const std::string&, const ZulQuestion& q) -> std::optional<ZulChoice> {
            EXPECT_LE(q.options.size(), 20u);
            return c.answers.at(asked++);
        });
        JudgeInput in = input({1}, tasks(c.openTasks));
        if (!c.decided) {
            const PipelineError e = failure([&] { StagedPipeline::decideSeparately(in, ActivityJudging::zul(judge)); });
            EXPECT_EQ(e.stage(), "판단 모델");
        } else {
            const JudgeState s = StagedPipeline::decideSeparately(in, ActivityJudging::zul(judge));
            EXPECT_EQ(s.calls.at(0).arguments, "1: " + *c.decided);
            EXPECT_EQ(s.verdicts.at(1).reason, "Zul 판단");
        }
        EXPECT_EQ(judge->asked.size(), c.questions) << c.openTasks;
        ASSERT_FALSE(judge->asked.empty());
        EXPECT_EQ(judge->asked[0].question.options.size(), std::min(c.openTasks, 17) + 3u);
    }
}

TEST(DecideSeparately, aServiceFailureStopsTheAskingAndKeepsEarlierDecisions) {
    int asked = 0;
    auto judge = std::make_shared<ScriptedJudge>([&](const std::string&, const ZulQuestion&) -> std::optional<ZulChoice> {
        if (++asked == 3) throw std::runtime_error("connection refused");
        return ZulChoice{"T1", 0.8, {}};
    });
    const JudgeState s = StagedPipeline::decideSeparately(input({1, 2, 3, 4, 5}, tasks(1)), ActivityJudging::zul(judge));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(numbers(s.input.rows), (std::vector<int>{1, 2}));
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0], (StageCall{"assign-zul", s.calls[0].system, "", "", "1: T1\n2: T1\n판단 모델 호출 실패", "zul-test", 0, 0}));
    EXPECT_TRUE(s.calls[0].system.starts_with("Decide which goal each activity serves."));
    EXPECT_EQ(s.calls[0].system.size(), 385u);

    // Failing before any decision, the service is unavailable: the rows are
    // not blamed as undecided.
    auto down = std::make_shared<ScriptedJudge>([](const std::string&, const ZulQuestion&) -> std::optional<ZulChoice> {
        throw std::runtime_error("connection refused");
    });
    const PipelineError e =
        failure([&] { StagedPipeline::decideSeparately(input({1, 2}, tasks(1)), ActivityJudging::zul(down)); });
    EXPECT_EQ(e.kase(), PipelineError::Case::stageFailed);
    EXPECT_EQ(e.description(), "판단 모델 단계 호출 실패: connection refused");
}

TEST(OrganizeDecisions, namingAnswersAreAcceptedOnlyWhenTheyCoverTheNewRowsExactly) {
    struct Case { const char* answer; bool accepted; };
    const Case cases[] = {
        {R"({"tasks": [{"rows": [1, 3], "title": " 졸업 논문 ", "goal": ""}, {"rows": [4], "title": "이사", "goal": "집 계약"}]})", true},
        {R"({"tasks": [{"rows": [1, 3], "title": "논문", "goal": ""}]})", false},                                // row 4 left out
        {R"({"tasks": [{"rows": [1, 3, 4, 2], "title": "논문", "goal": ""}]})", false},                          // an off-task row
        {R"({"tasks": [{"rows": [1, 3], "title": "a", "goal": ""}, {"rows": [3, 4], "title": "b", "goal": ""}]})", false},
        {R"({"tasks": [{"rows": [1, 3, 4], "title": "a", "goal": ""}, {"rows": [], "title": "b", "goal": ""}]})", false},
        {R"({"tasks": [{"rows": [1, 3, 4], "title": " \n", "goal": ""}]})", false},
        {R"({"tasks": [{"rows": [1, 3, 4], "title": "a"}]})", false},                                              // no goal key
    };
    for (const auto& c : cases) {
        JudgeState s(input({1, 2, 3, 4}));
        s.verdicts = {{1, {RowKind::work, "r1"}}, {2, {RowKind::off, "r2"}}, {3, {RowKind::work, "r3"}}, {4, {RowKind::work, "Zul 판단"}}};
        ScriptedLLM llm({c.answer, R"({"resources": [], "work": []})"});
        if (c.accepted) {
            const JudgeState out = StagedPipeline::organizeDecisions(s, llm);
            EXPECT_EQ(out.calls.size(), 2u);
            EXPECT_EQ(out.calls[0].stage, "describe-new");
            EXPECT_EQ(out.calls[1].stage, "describe");
            ASSERT_EQ(out.assignment.tasks.size(), 2u);
            EXPECT_EQ(out.assignment.tasks[0], (AssignmentPatch::TaskDef{"new-1", "new", std::nullopt, " 졸업 논문 ", "", std::nullopt}));
            EXPECT_EQ(out.assignment.rows.at(3), (TaskChoice{"new-1", "r3"}));
            EXPECT_EQ(out.assignment.rows.at(4), (TaskChoice{"new-2", "Zul 판단"}));
            EXPECT_EQ(llm.calls[0].user.find("ROWS (row | time | dwell | app | type | title | uri)\n1 | "), 0u);
        } else {
            const PipelineError e = failure([&] { StagedPipeline::organizeDecisions(s, llm); });
            EXPECT_EQ(e.description(), "새 업무 이름 정리 단계가 행 3개를 판정하지 못함 (1, 3, 4)") << c.answer;
            EXPECT_EQ(e.calls().back().stage, "describe-new");
        }
    }
}

TEST(OrganizeDecisions, callsOnlyWhatTheStateNeeds) {
    JudgeState offOnly(input({1}));
    offOnly.verdicts = {{1, {RowKind::off, ""}}};
    ScriptedLLM none;
    EXPECT_TRUE(StagedPipeline::organizeDecisions(offOnly, none).calls.empty());
    EXPECT_TRUE(none.calls.empty());

    JudgeState assigned(input({1}));
    assigned.verdicts = {{1, {RowKind::work, ""}}};
    assigned.assignment.rows = {{1, {"T1", ""}}};
    ScriptedLLM describeOnly({R"({"resources": [{"rows": "1", "resource": true}], "work": []})"});
    EXPECT_EQ(StagedPipeline::organizeDecisions(assigned, describeOnly).description.resources.at(1), true);
    EXPECT_EQ(describeOnly.calls.size(), 1u);

    JudgeState fresh(input({1}));
    fresh.verdicts = {{1, {RowKind::work, ""}}};
    ScriptedLLM failing({LLMError::transport("reset")});
    const PipelineError e = failure([&] { StagedPipeline::organizeDecisions(fresh, failing); });
    EXPECT_EQ(e.description(), "③ 클래스 부여 단계 호출 실패: 연결 실패: reset");
    EXPECT_EQ(e.calls().back().stage, "describe");
}

// The whole separate path of a batch through the real chat-completions
// client against a server on this machine.
TEST(SeparatePath, endToEndThroughTheChatCompletionsClient) {
    using nlohmann::json;
    const std::vector<json> arguments = {
        json{{"rows", {{{"row", 1}, {"choice", "T1"}, {"reason", "보고서 작성"}},
                       {{"row", 2}, {"choice", "new"}, {"reason", "새 과목"}},
                       {{"row", 3}, {"choice", "off"}, {"reason", "영상"}}}}},
        json{{"tasks", {{{"rows", {2}}, {"title", "선형대수 과제"}, {"goal", "3주차 과제 제출"}}}}},
        json{{"resources", {{{"rows", "1-2"}, {"resource", true}}}},
             {"work", {{{"task", "new-1"}, {"summary", "행렬 문제를 풀었다"}, {"topics", {"선형대수"}}, {"task_type", "공부"}}}}},
    };
    LoopbackServer server;
    std::size_t next = 0;
    server.on("/v1/chat/completions", [&](const LoopRequest&) {
        const json& args = arguments.at(next++);
        json body = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                     {"model", "local-model"},
                     {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}};
        return LoopResponse{200, body.dump()};
    });
    auto client = std::make_shared<OpenAICompatClient>(server.url() + "/v1", "local-model", std::nullopt, 10);

    JudgeState s = StagedPipeline::decideSeparately(input({1, 2, 3}, {makeTask("T1", "주간 보고서")}),
                                                    ActivityJudging::gpt(client));
    s = StagedPipeline::organizeDecisions(std::move(s), *client);
    const AssignmentPatch p = StagedPipeline::patch(s);

    ASSERT_EQ(server.count("/v1/chat/completions"), 3u);
    std::vector<std::string> tools;
    for (const auto& r : server.requests()) tools.push_back(json::parse(r.body)["tools"][0]["function"]["name"]);
    EXPECT_EQ(tools, (std::vector<std::string>{"choose_activity", "name_new_tasks", "describe_work"}));
    ASSERT_EQ(p.tasks.size(), 2u);
    EXPECT_EQ(p.tasks[0].ref, "T1");
    EXPECT_EQ(p.tasks[1], (AssignmentPatch::TaskDef{"new-1", "new", std::nullopt, "선형대수 과제", "3주차 과제 제출", "공부"}));
    EXPECT_EQ(p.rows, (std::vector<AssignmentPatch::RowRef>{
                          {"1", "T1", true, "보고서 작성"}, {"2", "new-1", true, "새 과목"}, {"3", "off", false, "영상"}}));
    ASSERT_EQ(s.calls.size(), 3u);
    EXPECT_EQ(s.calls[1].promptTokens, 100);
    EXPECT_EQ(s.calls[2].model, "local-model");
}
