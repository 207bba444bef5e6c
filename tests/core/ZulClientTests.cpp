#include "JudgeTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/LLM/ZulClient.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Ontology/Staged/ZulAssign.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;

namespace {

// The judgement service on this machine: answers every choice request with
// the body the test sets.
struct JudgeServer {
    LoopResponse answer{200, R"({"answers": {}})"};
    std::chrono::milliseconds delay{0};
    // Last, so it stops (and its handlers end) before what they read goes.
    LoopbackServer server;
    JudgeServer() {
        server.on("/v1/modelkeel", [this](const LoopRequest&) {
            std::this_thread::sleep_for(delay);
            return answer;
        });
    }
    ZulClient client(double timeout = 5) {
        return ZulClient(ZulEndpoint{"  " + server.url() + "/v1/modelkeel\t", "zul-latest", "zk-test"}, timeout);
    }
};

const std::map<std::string, ZulQuestion> kQuestions{
    {"a", ZulQuestion{"Pick one.", {{"x", "the x"}, {"y", "the y"}}}},
    {"b", ZulQuestion{"Pick again.", {{"z", "the z"}}}},
};

}  // namespace

TEST(ZulClient, sendsOneRequestWithEveryQuestionAndReadsTheAnswers) {
    JudgeServer s;
    s.answer.body = R"({"answers": {
        "a": {"choice": "x", "probabilities": {"x": 0.7, "y": "high"}},
        "b": {"choice": "z", "confidence": 0.4},
        "c": {"choice": 3},
        "d": "broken",
        "e": {"choice": "q"}}})";
    auto client = s.client();
    const auto answers = client.choose("the state", kQuestions);

    ASSERT_EQ(s.server.requests().size(), 1u);
    const LoopRequest r = s.server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("authorization"), "Bearer zk-test");
    EXPECT_EQ(json::parse(r.body), json::parse(R"({"model": "zul-latest", "state": "the state", "questions": {
        "a": {"type": "choice", "instructions": "Pick one.", "criteria": {"x": "the x", "y": "the y"}},
        "b": {"type": "choice", "instructions": "Pick again.", "criteria": {"z": "the z"}}}})"));

    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.at("a"), (ZulChoice{"x", 0.7, {{"x", 0.7}}}));
    EXPECT_EQ(answers.at("b").confidence, 0.4);
    EXPECT_EQ(answers.at("e").confidence, 0);
}

TEST(ZulClient, failuresAndTheirTexts) {
    struct Case { LoopResponse answer; std::string description; };
    const Case cases[] = {
        // The service's text can quote the request: it never reaches the description.
        {LoopResponse{500, "oops: 창 제목 '급여 명세서.pdf'"}, "판단 모델 응답 오류 500: 서버 오류"},
        {LoopResponse{401, std::string(300, 'e')}, "판단 모델 응답 오류 401: 인증 실패"},
        {LoopResponse{429, "slow down"}, "판단 모델 응답 오류 429: 요청이 너무 많음"},
        {LoopResponse{400, "bad: 비밀 제목"}, "판단 모델 응답 오류 400: 요청 거부"},
        {LoopResponse{200, R"([1])"}, "판단 모델 응답을 읽지 못했어요"},
        {LoopResponse{200, R"({"answers": []})"}, "판단 모델 응답을 읽지 못했어요"},
    };
    for (const auto& c : cases) {
        JudgeServer s;
        s.answer = c.answer;
        auto client = s.client();
        try {
            client.choose("s", kQuestions);
            ADD_FAILURE() << c.description;
        } catch (const ZulError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }

    JudgeServer empty;
    empty.answer = LoopResponse{204, ""};
    auto client = empty.client();
    EXPECT_THROW(client.choose("s", kQuestions), JSONError);  // an empty body is no JSON, not an HTTP failure

    for (const char* url : {"", "   ", "not a url", "ftp://127.0.0.1/x"}) {
        ZulClient bad(ZulEndpoint{url, "zul-latest", "k"}, 1);
        try {
            bad.choose("s", kQuestions);
            ADD_FAILURE() << url;
        } catch (const ZulError& e) {
            EXPECT_EQ(e.kase(), ZulError::Case::badURL) << url;
        }
    }
}

TEST(ZulClient, aSlowServiceRunsIntoTheTimeout) {
    JudgeServer s;
    s.delay = std::chrono::milliseconds(1500);
    auto client = s.client(0.3);
    EXPECT_THROW(client.choose("s", kQuestions), HTTPError);
}

TEST(ZulClient, verifyNeedsAnAnswerToItsQuestion) {
    JudgeServer s;
    s.answer.body = R"({"answers": {"check": {"choice": "table", "confidence": 0.1}}})";
    auto client = s.client();
    EXPECT_NO_THROW(client.verify());
    EXPECT_EQ(json::parse(s.server.requests()[0].body)["state"], "Connection check.");

    s.answer.body = R"({"answers": {}})";
    EXPECT_THROW(client.verify(), ZulError);
}

TEST(ZulAssign, taskDescriptions) {
    struct Case { TaskDigest task; std::string text; };
    TaskDigest summaries = makeTask("t", "제목", std::string());
    summaries.recentSummaries = {"첫 요약", "둘째"};
    const Case cases[] = {
        {makeTask("t", std::string(95, 'a')), std::string(90, 'a') + "\u2026"},
        {summaries, "제목: 첫 요약"},
        {makeTask("t", "a|b\nc", std::string("목표|x\ny")), "a/b c: 목표/x y"},
        {makeTask("t", "제목", std::string(200, 'g')), "제목: " + std::string(136, 'g') + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZulAssign::describe(c.task), c.text);
    EXPECT_EQ(ZulAssign::reason(ZulDecision{ZulPick::newGoal(), 0.876}), "판단 모델(Zul) 확신 0.88");
    EXPECT_EQ(ZulAssign::reason(ZulDecision{ZulPick::newGoal(), 1}), "판단 모델(Zul) 확신 1.00");
}

TEST(ZulAssign, preAssignmentKeepsOnlyConfidentOfferedAnswers) {
    std::vector<TaskDigest> open;
    for (int i = 1; i <= 25; ++i) open.push_back(makeTask("T" + std::to_string(i), "업무"));
    const std::map<int, ZulChoice> answers{{1, {"T3", 0.6, {}}},  {2, {"T3", 0.59, {}}}, {3, {"new", 0.95, {}}},
                                           {4, {"T20", 0.9, {}}}, {5, {"T19", 0.99, {}}}, {6, {"zzz", 0.99, {}}}};
    ScriptedJudge judge([&](const std::string& state, const ZulQuestion&) -> std::optional<ZulChoice> {
        for (const auto& [row, c] : answers)
            if (mentionsRow(state, row)) return c;
        return std::nullopt;
    });
    std::vector<ActivityRow> rows;
    for (int r : {1, 2, 3, 4, 5, 6, 9, 10}) rows.push_back(makeRow(r));
    const auto out = ZulAssign::decide(rows, open, {}, 1'772'874'000, "UTC", judge);

    EXPECT_EQ(judge.asked.size(), 8u);
    EXPECT_EQ(judge.asked[0].question.options.size(), 20u);  // 19 tasks and "new"
    EXPECT_EQ(out.decisions, (std::map<int, ZulDecision>{{1, {ZulPick::task("T3"), 0.6}}, {5, {ZulPick::task("T19"), 0.99}}}));
    ASSERT_TRUE(out.call);
    EXPECT_EQ(out.call->stage, "assign-zul");
    EXPECT_EQ(out.call->raw, out.call->arguments);
    EXPECT_TRUE(out.call->raw.starts_with(R"({"1":{"choice":"T3","confidence":0.6},"10":null,"2":)")) << out.call->raw;
    EXPECT_NE(out.call->system.find("\nOPTIONS:\n- T1: 업무\n- T10: 업무\n"), std::string::npos);
}

TEST(ZulAssign, aFailedRequestEndsTheAskingAndIsLogged) {
    TempDir dir;
    ScopedEnv db("TESSALOOM_DB", (dir.path() / "tessaloom.sqlite").c_str());
    AppLog::setTesting(false);
    ScriptedJudge judge([](const std::string&, const ZulQuestion&) -> std::optional<ZulChoice> {
        throw ZulError::http(503, "busy with: 비밀 창 제목");
    });
    const auto out = ZulAssign::decide({makeRow(1), makeRow(2), makeRow(3)}, {makeTask("T1", "a")}, {}, 0, "UTC", judge);
    AppLog::flush();
    AppLog::setTesting(true);

    EXPECT_TRUE(out.decisions.empty());
    EXPECT_EQ(judge.asked.size(), 1u);
    ASSERT_TRUE(out.call);
    EXPECT_EQ(out.call->arguments, R"({"1":{"error":"판단 모델 응답 오류 503: 서버 오류"}})");
    EXPECT_TRUE(mentionsRow(out.call->user, 1));
    EXPECT_FALSE(mentionsRow(out.call->user, 2));
    std::ifstream log(AppLog::fileURL());
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("판단 모델 호출 실패, 남은 행은 LLM 이 판정: 판단 모델 응답 오류 503: 서버 오류"), std::string::npos);
    EXPECT_EQ(text.find("비밀 창 제목"), std::string::npos);
    EXPECT_NE(text.find("판단 모델: 행 1개 중 0개 확정 (새 업무 0개), 나머지는 LLM 이 판정"), std::string::npos);

    ScriptedJudge silent([](const std::string&, const ZulQuestion&) { return std::optional<ZulChoice>{}; });
    EXPECT_FALSE(ZulAssign::decide({}, {makeTask("T1", "a")}, {}, 0, "UTC", silent).call);
}
