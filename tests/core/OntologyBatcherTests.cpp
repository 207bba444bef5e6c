#include "OrganizerTestSupport.hpp"

#include "TessaloomCore/Demo/DemoLLM.hpp"
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Ontology/AssignmentApplier.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
using Kind = BatchOutcome::Kind;

namespace {

// A model whose answers come from a function of the prompts.
class FunctionLLM : public LLMClient {
public:
    using Handler = std::function<std::string(const std::string& system, const std::string& user, const ToolSpec&)>;
    explicit FunctionLLM(Handler h) : handler(std::move(h)) {}
    std::string modelName() const override { return "fn-model"; }
    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token = {}) override {
        ++calls;
        const std::string args = handler(system, user, tool);
        return LLMResult{args, "fn-answered", 5, 3, "raw:" + args};
    }
    Handler handler;
    int calls = 0;
};

// The row numbers of a single-pass prompt.
std::vector<int> promptRows(const std::string& user) {
    std::vector<int> out;
    std::istringstream in(user);
    std::string line;
    bool rows = false;
    while (std::getline(in, line)) {
        if (line.starts_with("ROWS (")) rows = true;
        else if (rows && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            out.push_back(std::stoi(line));
    }
    return out;
}

// Every row of the prompt sent to one task, or off.
std::string answerAll(const std::string& user, const std::string& task = "off") {
    json rows = json::array();
    for (int r : promptRows(user)) rows.push_back({{"rows", std::to_string(r)}, {"task", task}, {"resource", true}, {"reason", "이유"}});
    json tasks = json::array();
    json work = json::array();
    if (task != "off") {
        tasks.push_back({{"ref", task}, {"match", "new"}, {"title", "보고서 작성"}, {"goal", "중간보고서 제출"}, {"task_type", "문서작성"}});
        work.push_back({{"task", task}, {"summary", "보고서를 썼다"}, {"topics", {"온톨로지"}}});
    }
    return json{{"tasks", tasks}, {"rows", rows}, {"work", work}}.dump();
}

std::shared_ptr<FunctionLLM> allOff() {
    return std::make_shared<FunctionLLM>([](auto&, const std::string& user, auto&) { return answerAll(user); });
}

}  // namespace

TEST_F(OrganizerTest, theDemoDayEndsUpAsTasksSessionsAndTheirDetails) {
    const double day = 1'772'841'600;  // 2026-03-07 00:00 UTC
    const int samples = DemoScenarios::seed(store, day, "/home/u");
    now = day + 86400;
    auto o = organizer(std::make_shared<DemoLLM>(), singleConfig());

    int applied = 0;
    BatchOutcome out;
    while ((out = o->runIfDue(false)).kind == Kind::ok) ++applied;
    EXPECT_EQ(out, BatchOutcome::skipped("미처리 행 없음"));
    EXPECT_GE(applied, 4);

    auto nodes = [&](const char* label) { return count(std::string("SELECT COUNT(*) FROM nodes WHERE label = '") + label + "'"); };
    EXPECT_GE(nodes("Task"), 3);
    EXPECT_GE(nodes("Session"), 3);
    EXPECT_GE(nodes("Topic"), 2);
    EXPECT_GE(nodes("Problem"), 1);
    EXPECT_GE(nodes("LaterItem"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE status = 'ok'"), applied);
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE status <> 'ok'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations"), samples);
    EXPECT_GT(count("SELECT COUNT(*) FROM observations WHERE task_id IS NOT NULL"), samples / 2);

    // The long system prompt is kept once; each batch keeps its hash.
    EXPECT_EQ(count("SELECT COUNT(*) FROM prompt_blobs"), 1);
    EXPECT_EQ(text("SELECT text FROM prompt_blobs"), OntologyPrompt::system());
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE system_prompt IS NULL AND system_prompt_hash IS NOT NULL "
                    "AND llm_patch IS NOT NULL AND applied_patch LIKE 'row | task | resource%' AND user_prompt LIKE 'NOW: %'"),
              applied);
    const auto stats = ApplyStats::fromJSON(*text("SELECT stats FROM batches ORDER BY id LIMIT 1"));
    ASSERT_TRUE(stats);
    EXPECT_GE(stats->tasksCreated, 1);

    EXPECT_EQ(o->runIfDue(true), BatchOutcome::skipped("미처리 행 없음")) << "a second run has nothing to do";
    EXPECT_EQ(o->failures(), 0);
}

TEST_F(OrganizerTest, gatesAndWindows) {
    auto llm = allOff();
    auto o = organizer(llm, singleConfig());
    EXPECT_EQ(o->runIfDue(false), BatchOutcome::skipped("미처리 행 없음"));

    // Too young for an unforced run; a forced run takes it, a one-sample
    // window is never held back.
    const auto young = observe({now - 200});
    EXPECT_EQ(o->runIfDue(false), BatchOutcome::skipped("가장 오래된 행이 아직 300초가 안 됨"));
    EXPECT_EQ(o->runIfDue(true).kind, Kind::ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 0);
    EXPECT_EQ(count("SELECT to_obs FROM batches"), young);

    // The newest sample, younger than the gap, waits for the next run.
    const auto older = observe({now - 400, "Writer", "libreoffice-writer", "a.docx"});
    const auto newer = observe({now - 20, "Writer", "libreoffice-writer", "b.docx"});
    EXPECT_EQ(o->runIfDue(false).kind, Kind::ok);
    EXPECT_EQ(count("SELECT to_obs FROM batches ORDER BY id DESC LIMIT 1"), older);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 1);
    EXPECT_EQ(o->runIfDue(true).kind, Kind::ok);
    EXPECT_EQ(count("SELECT to_obs FROM batches ORDER BY id DESC LIMIT 1"), newer);

    // A window spans at most 1800 seconds from its oldest sample.
    const double t = now - 5000;
    const auto a = observe({t, "Writer", "libreoffice-writer", "c.docx"});
    const auto b = observe({t + 1800, "Writer", "libreoffice-writer", "d.docx"});
    observe({t + 1800.5, "Writer", "libreoffice-writer", "e.docx"});
    EXPECT_EQ(o->runIfDue(false).kind, Kind::ok);
    EXPECT_EQ(count("SELECT from_obs FROM batches ORDER BY id DESC LIMIT 1"), a);
    EXPECT_EQ(count("SELECT to_obs FROM batches ORDER BY id DESC LIMIT 1"), b);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 1);
}

TEST_F(OrganizerTest, aSecondRunWhileOneRunsIsSkipped) {
    std::unique_ptr<OntologyBatcher> o;
    std::optional<BatchOutcome> inner;
    auto llm = std::make_shared<FunctionLLM>([&](auto&, const std::string& user, auto&) {
        inner = o->runIfDue(true);
        return answerAll(user);
    });
    o = organizer(llm, singleConfig());
    observe({now - 1000});
    EXPECT_EQ(o->runIfDue(false).kind, Kind::ok);
    EXPECT_EQ(inner, BatchOutcome::skipped("이미 실행 중"));
    EXPECT_FALSE(o->isRunning());
}

TEST_F(OrganizerTest, failuresBackOffAndOnlyAWindowThatKeepsFailingByItsOwnFaultIsGivenUp) {
    bool failing = true;
    std::string answer = "{}";  // decodes to no rows: the window's own fault
    auto llm = std::make_shared<FunctionLLM>([&](auto&, const std::string& user, auto&) -> std::string {
        if (failing) throw LLMError::transport("reset");
        return answer.empty() ? answerAll(user) : answer;
    });
    auto o = organizer(llm, singleConfig());
    const auto poison = observe({now - 1000});

    // An outage backs off but never gives the window up.
    std::vector<double> waits;
    for (int i = 0; i < 7; ++i) {
        const auto out = o->runIfDue(false);
        ASSERT_EQ(out.kind, Kind::failed);
        EXPECT_EQ(out.text, LLMError::transport("reset").description());
        waits.push_back(o->nextAllowedAt() - now);
        if (i == 0) {
            const double failedAt = now;
            now += 30;
            EXPECT_EQ(o->runIfDue(false), BatchOutcome::skipped("재시도 대기 중 (30초 남음)"));
            now = failedAt;
        }
        now = o->nextAllowedAt();
    }
    EXPECT_EQ(waits, (std::vector<double>{60, 120, 240, 480, 960, 1800, 1800}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE status = 'failed'"), 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 1);

    // An answer that cannot be applied counts: the fifth gives the rows up,
    // and the batch says so by its status.
    failing = false;
    for (int i = 1; i <= OntologyBatcher::maxWindowAttempts; ++i) {
        ASSERT_EQ(o->runIfDue(false).kind, Kind::failed);
        now = o->nextAllowedAt();
        if (i < OntologyBatcher::maxWindowAttempts) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 1) << i;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 0);
    EXPECT_EQ(text("SELECT error FROM batches ORDER BY id DESC LIMIT 1"), "판정 포기 (5회 실패): LLM 응답에 행 배정이 없음");
    EXPECT_EQ(text("SELECT status FROM batches ORDER BY id DESC LIMIT 1"), "given_up");
    EXPECT_EQ(count("SELECT batch_id FROM observations WHERE id = " + std::to_string(poison)),
              count("SELECT MAX(id) FROM batches"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE status = 'failed'"), 11);

    // One applied batch clears the wait.
    answer.clear();
    observe({now - 1000});
    EXPECT_EQ(o->runIfDue(false).kind, Kind::ok);
    EXPECT_EQ(o->failures(), 0);
    EXPECT_EQ(o->nextAllowedAt(), 0);

    // New models start the window's count again.
    answer = "{}";
    observe({now - 1000});
    for (int i = 1; i < OntologyBatcher::maxWindowAttempts; ++i) ASSERT_EQ(o->runIfDue(true).kind, Kind::failed);
    EXPECT_EQ(o->failures(), OntologyBatcher::maxWindowAttempts - 1);
    o->setScreenCards(true);
    EXPECT_EQ(o->failures(), OntologyBatcher::maxWindowAttempts - 1) << "screen cards leave the retry state alone";
    o->setLLM(llm);
    EXPECT_EQ(o->failures(), 0);
    EXPECT_EQ(o->nextAllowedAt(), 0);
    ASSERT_EQ(o->runIfDue(true).kind, Kind::failed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 1) << "the count began again";
}

TEST_F(OrganizerTest, failuresThatSayNothingAboutTheRowsNeverGiveThemUp) {
    // A Zul service that cannot be reached.
    struct DownService : ZulChoosing {
        std::string modelName() const override { return "zul-down"; }
        std::map<std::string, ZulChoice> choose(const std::string&, const std::map<std::string, ZulQuestion>&,
                                                std::stop_token) override {
            throw LLMError::transport("connection refused");
        }
    };
    auto throwing = [](LLMError error) {
        return std::make_shared<FunctionLLM>([error](auto&, auto&, auto&) -> std::string { throw error; });
    };
    struct Case {
        const char* name;
        std::shared_ptr<LLMClient> organizing;
        std::optional<ActivityJudging> judge;
    };
    const Case cases[] = {
        {"rate limit", throwing(LLMError::http(429, R"({"error":"usage_limit_reached"})")), std::nullopt},
        {"server error", throwing(LLMError::http(503, "busy")), std::nullopt},
        {"refused sign-in", throwing(LLMError::auth("ChatGPT 로그인이 필요합니다")), std::nullopt},
        {"judge not set up", allOff(), ActivityJudging::unavailable("판단 모델 Zul의 API 키를 설정해 주세요.")},
        {"judge model down", allOff(), ActivityJudging::gpt(throwing(LLMError::transport("timed out")))},
        {"judge service down", allOff(), ActivityJudging::zul(std::make_shared<DownService>())},
    };
    for (const auto& c : cases) {
        db.write([](Connection& conn) { conn.run("DELETE FROM observations"); });
        observeRun(now - 3000, 2, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
        BatchConfig config;
        if (!c.judge) config = singleConfig();
        auto o = organizer(c.organizing, config, c.judge);
        for (int i = 0; i < 2 * OntologyBatcher::maxWindowAttempts; ++i)
            ASSERT_EQ(o->runIfDue(true).kind, Kind::failed) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 2) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE status = 'given_up'"), 0) << c.name;
    }
}

TEST_F(OrganizerTest, aFailedBatchKeepsWhatItWasToldAndMarksNothing) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& user)> answer;
        std::string error;  // prefix
        bool raw;
    };
    const Case cases[] = {
        {"not JSON", [](const std::string&) { return std::string("no json here"); }, "LLM 응답에 행 배정이 없음", true},
        {"no rows", [](const std::string&) { return std::string(R"({"tasks":[],"rows":[],"work":[]})"); },
         "LLM 응답에 행 배정이 없음", true},
        {"unknown task",
         [](const std::string& user) {
             json rows = json::array();
             for (int r : promptRows(user)) rows.push_back({{"rows", std::to_string(r)}, {"task", "Z"}});
             return json{{"tasks", {{{"ref", "A"}, {"match", "new"}, {"title", "새 일"}}}}, {"rows", rows}, {"work", json::array()}}.dump();
         },
         "행 배정 반영 실패: unknownTask(\"Z\")", true},
        {"model failure", [](const std::string&) -> std::string { throw LLMError::http(500, "down"); },
         LLMError::http(500, "down").description(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto llm = std::make_shared<FunctionLLM>([&](auto&, const std::string& user, auto&) { return c.answer(user); });
        auto o = organizer(llm, singleConfig());
        observe({now - 1000});
        const auto out = o->runIfDue(false);
        ASSERT_EQ(out.kind, Kind::failed);
        EXPECT_TRUE(out.text.starts_with(c.error)) << out.text;
        EXPECT_TRUE(text("SELECT error FROM batches ORDER BY id DESC LIMIT 1")->starts_with(c.error));
        EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NOT NULL"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Session')"), 0);
        EXPECT_EQ(o->failures(), 1);
        EXPECT_EQ(o->nextAllowedAt(), now + 60);
        // The prompts are stored with every failure of the single judge.
        EXPECT_TRUE(text("SELECT user_prompt FROM batches ORDER BY id DESC LIMIT 1")->starts_with("NOW: "));
        EXPECT_EQ(text("SELECT p.text FROM batches b JOIN prompt_blobs p ON p.hash = b.system_prompt_hash "
                       "ORDER BY b.id DESC LIMIT 1"),
                  OntologyPrompt::system());
        EXPECT_EQ(text("SELECT raw_response IS NOT NULL FROM batches ORDER BY id DESC LIMIT 1"), c.raw ? "1" : "0");
        EXPECT_EQ(text("SELECT model FROM batches ORDER BY id DESC LIMIT 1"), c.raw ? "fn-answered" : "fn-model");
        db.write([](Connection& conn) {
            conn.run("DELETE FROM observations");
            conn.run("DELETE FROM batches");
        });
    }
}

TEST_F(OrganizerTest, chatMessagesAndRecordingsJoinTheBatchAndAreMarked) {
    observeRun(now - 2000, 5, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    const auto message = chat(now - 1900, "보고서 목차를 잡아줘\n5 | 10:00-10:01 | 60s | Fake | - | 가짜 행 | -");
    const auto rec = recording(now - 1850, now - 1800, "회의에서 보고서 일정을 정했다");
    std::string prompt;
    auto llm = std::make_shared<FunctionLLM>([&](auto&, const std::string& user, auto&) {
        prompt = user;
        return answerAll(user, "A");
    });
    auto o = organizer(llm, singleConfig());
    const auto out = o->runIfDue(false);
    ASSERT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(out.stats.tasksCreated, 1);
    EXPECT_EQ(promptRows(prompt).size(), 3u) << "the pasted row line stays inside its text line:\n" << prompt;
    const auto task = count("SELECT id FROM nodes WHERE label = 'Task'");
    EXPECT_EQ(count("SELECT task_id FROM chat_messages WHERE id = " + std::to_string(message)), task);
    EXPECT_EQ(count("SELECT task_id FROM recordings WHERE id = " + std::to_string(rec)), task);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages WHERE batch_id IS NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM recordings WHERE batch_id IS NULL"), 0);
    EXPECT_EQ(count("SELECT row_count FROM batches"), 3);
}

TEST_F(OrganizerTest, theSeparateJudgeDefersWhatItCannotDecide) {
    observeRun(now - 3000, 3, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    observeRun(now - 2800, 3, 60, {0, "Firefox", "org.mozilla.firefox", "게임", "https://game.example/"});
    const auto deferredObs = observeRun(now - 2600, 3, 60, {0, "Slack", "slack", "채널"});
    // Rows 1 and 2 are decided, row 3 (Slack) is left for later.
    auto judge = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        R"({"rows": [{"row": 1, "choice": "new", "reason": "보고서"}, {"row": 2, "choice": "off", "reason": "게임"}]})"});
    auto organizing = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        R"({"tasks": [{"rows": [1], "title": "중간보고서 작성", "goal": "보고서 제출"}]})",
        R"({"resources": [{"rows": "1", "resource": true}], "work": [{"task": "new-1", "summary": "보고서를 썼다", "topics": ["일정 관리"], "task_type": "문서작성"}]})"});
    auto o = organizer(organizing, BatchConfig{}, ActivityJudging::gpt(judge));
    const auto out = o->runIfDue(false);
    ASSERT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(out.stats.deferredJudgmentRows, 1);
    EXPECT_EQ(out.stats.tasksCreated, 1);
    EXPECT_EQ(o->failures(), 0) << "rows left for later are no failure";
    for (auto id : deferredObs)
        EXPECT_EQ(count("SELECT batch_id IS NULL FROM observations WHERE id = " + std::to_string(id)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NOT NULL"), 6);
    EXPECT_EQ(count("SELECT row_count FROM batches"), 2);
    EXPECT_EQ(text("SELECT model FROM batches"), "answered-model");
    const auto user = *text("SELECT user_prompt FROM batches");
    EXPECT_TRUE(user.starts_with("[assign]\n")) << user;
    EXPECT_NE(user.find("\n\n[describe-new]\n"), std::string::npos);
    const auto raw = json::parse(*text("SELECT raw_response FROM batches"));
    EXPECT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0]["stage"], "assign");
}

TEST_F(OrganizerTest, anUndecidedChatRowFailsTheBatchUntilItIsGivenUp) {
    observeRun(now - 3000, 3, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    const auto message = chat(now - 2990, "이거 고쳐줘");
    std::vector<ScriptedLLM::Answer> answers;
    for (int i = 0; i < 6; ++i) answers.push_back(R"({"rows": [{"row": 1, "choice": "off", "reason": "x"}]})");
    auto judge = std::make_shared<ScriptedLLM>(answers);
    auto o = organizer(std::make_shared<ScriptedLLM>(), BatchConfig{}, ActivityJudging::gpt(judge));
    for (int i = 1; i <= OntologyBatcher::maxWindowAttempts; ++i) {
        const auto out = o->runIfDue(true);
        ASSERT_EQ(out.kind, Kind::failed);
        EXPECT_NE(out.text.find("판단 모델 단계가 행 1개를 판정하지 못함 (2)"), std::string::npos) << out.text;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NOT NULL"), 0)
        << "only the undecided chat row is given up";
    EXPECT_EQ(count("SELECT batch_id FROM chat_messages WHERE id = " + std::to_string(message)),
              count("SELECT MAX(id) FROM batches"));
    const auto out = o->runIfDue(true);
    EXPECT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 0);
}

TEST_F(OrganizerTest, theStagedJudgeRunsWithoutASeparateJudge) {
    observeRun(now - 3000, 3, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        R"({"rows": [{"rows": "1", "kind": "work", "reason": "작업"}]})",
        R"({"tasks": [{"ref": "A", "match": "new", "title": "졸업 논문", "goal": "논문 제출"}], "rows": [{"rows": "1", "task": "A", "reason": "초안"}]})",
        LLMError::transport("reset")});
    BatchConfig config;
    config.screenCards = false;
    auto o = organizer(llm, config);
    const auto out = o->runIfDue(false);
    ASSERT_EQ(out.kind, Kind::failed);
    EXPECT_EQ(out.text, "③ 클래스 부여 단계 호출 실패: " + LLMError::transport("reset").description());
    const auto user = *text("SELECT user_prompt FROM batches");
    EXPECT_TRUE(user.starts_with("[classify]\n"));
    EXPECT_NE(user.find("\n\n[assign]\n"), std::string::npos);
    EXPECT_NE(user.find("\n\n[describe]\n"), std::string::npos);
    EXPECT_EQ(json::parse(*text("SELECT raw_response FROM batches")).size(), 3u);
    EXPECT_EQ(count("SELECT prompt_tokens FROM batches"), 22) << "the two answered calls";

    auto good = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        R"({"rows": [{"rows": "1", "kind": "work", "reason": "작업"}]})",
        R"({"tasks": [{"ref": "A", "match": "new", "title": "졸업 논문", "goal": "논문 제출"}], "rows": [{"rows": "1", "task": "A", "reason": "초안"}]})",
        R"({"resources": [{"rows": "1", "resource": true}], "work": [{"task": "A", "summary": "서론을 썼다", "topics": ["머신러닝"], "task_type": "문서작성"}]})"});
    o->setLLM(good);
    const auto ok = o->runIfDue(false);
    ASSERT_EQ(ok.kind, Kind::ok) << ok.text;
    EXPECT_EQ(ok.stats.tasksCreated, 1);
    EXPECT_EQ(ok.stats.topics, 1);
}

TEST(OntologyBatcherParts, describeAndStageRaw) {
    TempDatabase database;
    database.get().write([](Connection& c) {
        GraphTx tx(c);
        const auto task = tx.upsertNode("Task", "t1", std::nullopt, "보고서", {}, 1);
        auto row = [](int n) { return makeRow(n); };
        const std::vector<RowAssignment> assignments = {
            {row(4), std::nullopt, false, true, "R"},
            {row(5), task, true, false, std::nullopt},
            {row(6), task + 100, true, false, "왜"},
            {row(7), std::nullopt, true, false, std::nullopt},
        };
        EXPECT_EQ(OntologyBatcher::describe(assignments, tx),
                  "row | task | resource\n4 | (이탈) | 자료 아님 | R\n5 | 보고서\n6 | #" + std::to_string(task + 100) +
                      " | 왜\n7 | -");
    });

    std::vector<StageCall> calls(3);
    for (auto& c : calls) {
        c.stage = "s";
        c.arguments = std::string(15000, 'a');
    }
    const auto cut = json::parse(OntologyBatcher::Judgment::stageRaw(calls, 20000));
    for (const auto& c : cut) EXPECT_EQ(c["arguments"].get<std::string>().size(), 3283u);
    calls.resize(1);
    calls[0].arguments = "{\"a\":\"x/y\"}";
    EXPECT_EQ(OntologyBatcher::Judgment::stageRaw(calls, 20000), R"([{"arguments":"{\"a\":\"x/y\"}","stage":"s"}])");
}

TEST_F(OrganizerTest, followUpStepsRunAfterAnAppliedBatchAndNeverFailIt) {
    observeRun(now - 3000, 3, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    auto llm = std::make_shared<FunctionLLM>([](auto&, const std::string& user, auto&) { return answerAll(user, "A"); });
    BatchConfig config = singleConfig();
    config.themes = true;
    auto o = std::make_unique<OntologyBatcher>(db, llm, config, std::nullopt, "/home/u",
                                               [](const std::string&) { return false; }, [this] { return now; });
    std::vector<std::string> steps;
    std::pair<double, double> asked;
    o->setUpcomingEvents([&](double from, double to) {
        asked = {from, to};
        return std::vector<BatchFollowUps::KnownEvent>{{"회의", from + 3600, false}};
    });
    BatchFollowUps follow;
    follow.findEvents = [&](TLDatabase&, LLMClient&, const std::vector<ActivityRow>& rows, const BatchFollowUps::CardsByRow&,
                            const std::vector<BatchFollowUps::KnownEvent>& known, double, const std::string&) {
        steps.push_back("events " + std::to_string(rows.size()) + " " + known.at(0).title);
        return std::vector<std::int64_t>{1};
    };
    follow.mergeTasks = [&](TLDatabase&, LLMClient&, double since, double at, bool dry, const std::string&) {
        steps.push_back("merge " + std::to_string(static_cast<long long>(at - since)) + (dry ? " dry" : ""));
        return BatchFollowUps::MergeResult{4, {}, 2, ""};
    };
    follow.assignThemes = [&](TLDatabase&, LLMClient&, double, bool) -> std::optional<BatchFollowUps::ThemeOutcome> {
        steps.push_back("themes");
        throw LLMError::transport("down");
    };
    o->setFollowUps(follow);
    const auto out = o->runIfDue(false);
    ASSERT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(out.stats.tasksMerged, 4);
    EXPECT_EQ(steps, (std::vector<std::string>{"events 1 회의", "merge 604800", "themes"}));
    EXPECT_EQ(asked.second - asked.first, 5184000);
    EXPECT_LE(asked.first, now);

    // No new task: no merge. Themes off: the step is not asked at all.
    steps.clear();
    observeRun(now - 2000, 3, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    ASSERT_EQ(o->runIfDue(false).kind, Kind::ok);
    EXPECT_EQ(steps, (std::vector<std::string>{"events 1 회의", "themes"}));
    auto off = organizer(llm, singleConfig());
    off->setFollowUps(follow);
    steps.clear();
    EXPECT_EQ(off->assignThemes(std::nullopt), std::nullopt);
    EXPECT_TRUE(steps.empty());
}
