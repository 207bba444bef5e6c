#include "core/ConsolidationTestSupport.hpp"

#include "TessaloomCore/Memory/DigestBuilder.hpp"
#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace tessaloom;
using namespace tessaloom::testing;
using Outcome = DigestBuilder::Outcome;

namespace {

constexpr double kNow = kMonday + 10 * 86400;

const char* kGood = R"({"summary":"Flask 웹앱 작업을 이어갔습니다.",)"
                    R"("progress":[{"text":"화면을 손봤다","status":"in_progress","anchors":["task-a"]}],)"
                    R"("problems":[],"open_items":[]})";
const char* kMadeUpNumber = R"({"summary":"모두 42개를 끝냈다.","progress":[],"problems":[],"open_items":[]})";
const char* kNoSummary = R"({"progress":[],"problems":[],"open_items":[]})";

std::function<std::string()> says(const char* text) {
    return [text] { return std::string(text); };
}
std::function<std::string()> unreachable() {
    return []() -> std::string { throw LLMError::transport("timed out, Authorization: Bearer sk-secret123456"); };
}

struct BuilderFixture : ::testing::Test {
    ActivityWorld w;
    std::int64_t task = w.task("task-a", "Flask 웹앱");
    PeriodCalendar::Period week = w.ledger.calendar.week(kMonday + 1);
    DigestBuilder builder{w.ledger};
    ScriptedDigestModel llm;
    bool llmFailed = false;

    BuilderFixture() { w.activity(kMonday + 9 * 3600, kMonday + 10 * 3600, task); }

    Outcome build(const std::string& key = "task-a", bool narrate = true, bool withModel = true) {
        return builder.build(w.db.get(), week, key, withModel ? &llm : nullptr, narrate, kNow, llmFailed);
    }
    Digest stored(const std::string& key = "task-a") {
        auto d = w.db.get().read(
            [&](Connection& c) { return DigestStore::find(c, PeriodCalendar::Level::week, week.id, key); });
        EXPECT_TRUE(d);
        return d.value_or(Digest{});
    }
};

}  // namespace

TEST_F(BuilderFixture, narrationRoundsRetriesAndDrafts) {
    struct Case {
        const char* name;
        std::vector<std::function<std::string()>> answers;
        Outcome outcome;
        Digest::Status status;
        std::int64_t attempts;
        int calls;
        bool failed;
    };
    const Case cases[] = {
        {"good", {says(kGood)}, Outcome::verified, Digest::Status::verified, 0, 1, false},
        {"bad then good", {says(kMadeUpNumber), says(kGood)}, Outcome::verified, Digest::Status::verified, 0, 2, false},
        {"two bad", {says(kNoSummary), says("not json")}, Outcome::draft, Digest::Status::draft, 1, 2, false},
        {"unreachable", {unreachable()}, Outcome::draft, Digest::Status::draft, 0, 1, true},
        {"bad then unreachable", {says(kMadeUpNumber), unreachable()}, Outcome::draft, Digest::Status::draft, 1, 2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.db.get().write([](Connection& db) { db.run("DELETE FROM digests"); });
        llm.answers.assign(c.answers.begin(), c.answers.end());
        llm.calls = 0;
        llmFailed = false;
        EXPECT_EQ(build(), c.outcome);
        const auto d = stored();
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.attempts, c.attempts);
        EXPECT_EQ(llm.calls, c.calls);
        EXPECT_EQ(llmFailed, c.failed);
        EXPECT_EQ(d.model, c.status == Digest::Status::verified ? std::optional<std::string>("scripted-model")
                                                                 : std::nullopt);
        EXPECT_EQ(d.verifiedAt.has_value(), c.status == Digest::Status::verified);
        EXPECT_EQ(d.title, "주간 요약 · Flask 웹앱 · 2026-W10");
        EXPECT_EQ(d.tz, "UTC");
        EXPECT_EQ(d.body, DigestRenderer::body(d.content, d.metrics));
    }
}

TEST_F(BuilderFixture, failedRoundsStopAtThreeAndAFailedModelIsNotAskedAgain) {
    for (int round = 1; round <= 3; ++round) {
        llm.answers = {says(kNoSummary), says(kNoSummary)};
        EXPECT_EQ(build(), Outcome::draft);
        EXPECT_EQ(stored().attempts, round);
    }
    llm.calls = 0;
    EXPECT_EQ(build(), Outcome::unchanged);
    EXPECT_EQ(llm.calls, 0);

    // Narration off writes the code-made digest as verified over the draft.
    EXPECT_EQ(build("task-a", false), Outcome::verified);
    EXPECT_EQ(stored().attempts, 0);
    EXPECT_EQ(stored().content.progress.size(), 0u);
    EXPECT_EQ(build(), Outcome::unchanged);  // verified and same input

    // Once the model could not be reached, later tasks get drafts without a call.
    const auto b = w.task("task-b");
    w.activity(kMonday + 86400 + 9 * 3600, kMonday + 86400 + 10 * 3600, b);
    llmFailed = true;
    EXPECT_EQ(build("task-b"), Outcome::draft);
    EXPECT_EQ(llm.calls, 0);
    EXPECT_EQ(stored("task-b").attempts, 0);

    EXPECT_EQ(build("no-such-task"), Outcome::skipped);
}

TEST_F(BuilderFixture, shortTasksAreNeverNarrated) {
    w.task("short");
    w.task("long");
    w.db.get().write([](Connection& c) {
        // Frozen rows read as stored, so the seconds are exact.
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-04', 'short', 'task', 'short', 599, 1, 2, 1, 1)");
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-04', 'long', 'task', 'long', 600, 1, 2, 1, 1)");
    });
    EXPECT_EQ(build("short"), Outcome::verified);
    EXPECT_EQ(llm.calls, 0);
    EXPECT_EQ(stored("short").model, std::nullopt);
    llm.answers = {says(kNoSummary), says(kNoSummary)};
    EXPECT_EQ(build("long"), Outcome::draft);
    EXPECT_EQ(llm.calls, 2);

    // Without a model the draft waits for a later run, its rounds unspent.
    EXPECT_EQ(build("long", true, false), Outcome::draft);
    EXPECT_EQ(stored("long").attempts, 1);
}

TEST_F(BuilderFixture, theUsersEditIsNeverOverwritten) {
    EXPECT_EQ(build("task-a", true, false), Outcome::draft);
    const auto id = *stored().id;
    // The user edits the digest while the model is still narrating it.
    llm.beforeAnswer = [&] {
        llm.beforeAnswer = nullptr;
        w.db.get().write([&](Connection& c) { DigestStore::edit(c, id, "내가 고친 글", kNow); });
    };
    llm.answers = {says(kGood)};
    EXPECT_EQ(build(), Outcome::edited);
    EXPECT_EQ(stored().body, "내가 고친 글");
    EXPECT_EQ(stored().status, Digest::Status::edited);

    // New records behind it change nothing either.
    w.activity(kMonday + 2 * 86400, kMonday + 2 * 86400 + 3600, task);
    EXPECT_EQ(build("task-a", false), Outcome::edited);
    EXPECT_EQ(stored().body, "내가 고친 글");
}

// The log outlives the task: its lines name the task by key, which an erase
// can find, never by a title it would have to find again cut short.
TEST_F(BuilderFixture, aFailedCheckIsLoggedByTheTasksKey) {
    TempDir dir;
    ScopedEnv beside("TESSALOOM_DB", (dir / "tessaloom.sqlite").c_str());
    AppLog::setTesting(false);
    llm.answers = {says(kMadeUpNumber), says(kGood)};
    const Outcome outcome = build();
    AppLog::flush();
    AppLog::setTesting(true);
    EXPECT_EQ(outcome, Outcome::verified);
    std::ifstream in(dir / "app.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("다이제스트 검증 실패 (task-a " + week.id + "): 입력에 없는 숫자: 42"), std::string::npos) << log;
    EXPECT_EQ(log.find("Flask"), std::string::npos) << log;
}

TEST(DigestBuilder, deterministicContent) {
    DigestInput in;
    in.task = {"task-a", "업무", std::nullopt, "active"};
    in.time = "약 5분";
    in.metrics.activeSeconds = 300;
    in.sessions = {{"3/2", {"같은 줄", "", "둘째"}}, {"3/3", {"같은 줄", "셋째", "넷째"}}};
    in.weeks = {{"2026-W09", "주 요약", {}, {}, {}}};
    in.problems = {{"p1", "문제", "resolved", "r", "3/2"}};
    in.laterItems = {{"l1", "끝남", "done", "3/2"}, {"l2", "열림", "open", "3/2"}};
    const auto c = DigestBuilder::deterministic(in);
    EXPECT_EQ(c.summary, "업무 업무 기록이 약 5분 있습니다. 같은 줄");
    ASSERT_EQ(c.progress.size(), 3u);  // under ten minutes: three at most
    EXPECT_EQ(c.progress[1].text, "둘째");
    EXPECT_EQ(c.progress[0].anchors, std::vector<std::string>{"task-a"});
    EXPECT_EQ(c.problems, (std::vector<DigestContent::Item>{{"문제", std::nullopt, "resolved", {"p1"}}}));
    EXPECT_EQ(c.openItems.size(), 1u);
    EXPECT_EQ(c.numbersUsed, (std::vector<DigestContent::NumberUse>{{"active_seconds", 300}}));
    in.metrics.activeSeconds = 600;
    const auto more = DigestBuilder::deterministic(in);
    ASSERT_EQ(more.progress.size(), 5u);
    EXPECT_EQ(more.progress.back().text, "주 요약");  // weekly summaries follow the sessions'
}
