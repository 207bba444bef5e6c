#include "core/ConsolidationTestSupport.hpp"
#include "support/LoopbackServer.hpp"

#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/Consolidator.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
namespace CS = ConsolidationStore;
using Report = Consolidator::Report;

namespace {

// Berlin: 2026-03-29 moves the clocks forward, inside ISO week 2026-W13.
constexpr const char* kZone = "Europe/Berlin";

struct RunFixture : ::testing::Test {
    ActivityWorld w{kZone};
    double now = 0;
    std::shared_ptr<ScriptedDigestModel> llm = std::make_shared<ScriptedDigestModel>();
    Consolidator consolidator{w.db.get(), llm, w.ledger, [this] { return now; }};

    double at(const char* day, int hour) { return *w.ledger.calendar.dayStart(day) + hour * 3600; }
    std::optional<std::string> state(const char* key) {
        return w.db.get().read([&](Connection& c) { return CS::value(key, c); });
    }
    std::vector<std::string> digests() {
        return w.db.get().read([](Connection& c) {
            auto q = c.prepare("SELECT level, period, task_key, status, input_hash, body FROM digests ORDER BY id");
            std::vector<std::string> out;
            while (q.step())
                out.push_back(q.text(0) + " " + q.text(1) + " " + q.text(2) + " " + q.text(3) + " " + q.text(4) +
                              q.text(5));
            return out;
        });
    }
    std::vector<std::string> periods(const char* level) {
        return w.db.get().read([&](Connection& c) {
            auto q = c.prepare("SELECT DISTINCT period FROM digests WHERE level = ? ORDER BY period");
            q.bind(1, level);
            std::vector<std::string> out;
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
    }
    std::int64_t count(const char* sql) {
        return w.db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
};

}  // namespace

TEST_F(RunFixture, aFreshDatabaseHasNothingToDo) {
    now = 1'780'000'000;
    EXPECT_TRUE(consolidator.isDue());
    const auto r = consolidator.run(false, false, std::nullopt);
    EXPECT_EQ(r.ledgerDays, 0);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.finishedAt, now);
    EXPECT_EQ(r.summary(), "새로 정리할 것 없음");
    EXPECT_EQ(state(CS::Key::lastRunAt), "1780000000.0");
    EXPECT_EQ(Report::fromJSON(*state(CS::Key::lastReport)), r);
    EXPECT_FALSE(consolidator.isDue());
    now += 86400;
    EXPECT_TRUE(consolidator.isDue());
}

TEST_F(RunFixture, fiveWeeksAcrossAMonthEndAndADaylightSavingChange) {
    const auto a = w.task("task-a", "업무 A");
    const auto b = w.task("task-b", "업무 B");
    const char* days[] = {"2026-02-24", "2026-03-03", "2026-03-11", "2026-03-17", "2026-03-28"};
    for (const char* day : days) w.activity(at(day, 9), at(day, 10), a);
    // Under ten minutes in every week and month: never narrated.
    for (const char* day : {"2026-02-24", "2026-03-17"}) w.activity(at(day, 14), at(day, 14) + 300, b);
    now = at("2026-04-10", 12);
    // The model narrates what it is asked to; answers follow the anchors it is given.
    llm->answers.assign(20, [] {
        return std::string(R"({"summary":"업무를 이어갔습니다.","progress":[{"text":"작업함","status":"in_progress",)"
                           R"("anchors":["task-a"]}],"problems":[],"open_items":[]})");
    });

    const auto first = consolidator.run(false, false, std::nullopt);
    EXPECT_TRUE(first.notes.empty()) << first.notes.front();
    EXPECT_EQ(first.ledgerDays, 45);  // 2026-02-24 through 2026-04-09
    EXPECT_EQ(state(CS::Key::ledgerUntil), "2026-04-09");
    EXPECT_EQ(periods("week"), (std::vector<std::string>{"2026-W09", "2026-W10"}));
    EXPECT_EQ(periods("month"), std::vector<std::string>{"2026-02"});
    EXPECT_EQ(first.weekly, 3);
    EXPECT_EQ(first.monthly, 2);
    EXPECT_EQ(state(CS::Key::weekUntil), "2026-03-08");
    EXPECT_EQ(state(CS::Key::monthUntil), "2026-02-28");

    now += 3600;
    const auto second = consolidator.run(false, false, std::nullopt);
    EXPECT_EQ(second.ledgerDays, 4);  // three days back from the last refresh
    EXPECT_EQ(periods("week"), (std::vector<std::string>{"2026-W09", "2026-W10", "2026-W11", "2026-W12"}));
    now += 3600;
    const auto third = consolidator.run(false, false, std::nullopt);
    EXPECT_EQ(periods("week"),
              (std::vector<std::string>{"2026-W09", "2026-W10", "2026-W11", "2026-W12", "2026-W13"}));
    EXPECT_EQ(periods("month"), (std::vector<std::string>{"2026-02", "2026-03"}));
    EXPECT_EQ(third.summary(), "주간 요약 1개, 월간 요약 2개");

    const auto w13 = w.db.get().read(
        [](Connection& c) { return DigestStore::find(c, PeriodCalendar::Level::week, "2026-W13", "task-a"); });
    ASSERT_TRUE(w13);
    EXPECT_EQ(w13->periodEnd - w13->periodStart, 7 * 86400 - 3600);
    EXPECT_EQ(w13->tz, kZone);
    EXPECT_EQ(w13->status, Digest::Status::verified);
    EXPECT_EQ(w13->model, "scripted-model");

    // Once everything is written, another run changes nothing.
    const auto before = digests();
    const auto calls = llm->calls;
    now += 3600;
    const auto fourth = consolidator.run(false, false, std::nullopt);
    EXPECT_EQ(digests(), before);
    EXPECT_EQ(llm->calls, calls);
    EXPECT_EQ(fourth.summary(), "새로 정리할 것 없음");
    EXPECT_TRUE(fourth.notes.empty());
}

TEST_F(RunFixture, anUnbatchedObservationHoldsItsWeekAndSaysSo) {
    const auto a = w.task("task-a");
    w.activity(at("2026-03-03", 9), at("2026-03-03", 10), a);
    w.activity(at("2026-03-10", 9), at("2026-03-10", 10), a);
    w.activity(at("2026-03-04", 9), at("2026-03-04", 9) + 60, a, "org.gnome.Terminal", std::nullopt, 60, false);
    // 47 hours after the end of 2026-W10 nothing is closable yet; at 48 it is.
    now = *w.ledger.calendar.dayStart("2026-03-09") + 47 * 3600;
    auto r = consolidator.run(false, false, false);
    EXPECT_TRUE(r.notes.empty());
    now += 3600;
    r = consolidator.run(false, false, false);
    EXPECT_EQ(r.weekly, 0);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "2026-W10 요약 보류: 아직 정리되지 않은 활동 1개");
    EXPECT_EQ(count("SELECT COUNT(*) FROM digests"), 0);
}

TEST_F(RunFixture, oneRunAtATimeAndAFailedStateWriteStillWaitsADay) {
    const auto a = w.task("task-a");
    w.activity(at("2026-03-03", 9), at("2026-03-03", 10), a);
    now = at("2026-03-20", 12);
    std::optional<Report> inner;
    llm->beforeAnswer = [&] {
        llm->beforeAnswer = nullptr;
        EXPECT_TRUE(consolidator.isRunning());
        inner = consolidator.run(true, false, std::nullopt);
    };
    llm->answers = {[]() -> std::string { throw LLMError::http(500, "down"); }};
    const auto outer = consolidator.run(false, false, true);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->notes, std::vector<std::string>{"이미 실행 중"});
    EXPECT_FALSE(inner->finishedAt);
    EXPECT_FALSE(consolidator.isRunning());
    EXPECT_EQ(outer.weeklyDrafts, 1);
    EXPECT_EQ(outer.notes, std::vector<std::string>{"정리용 AI 연결이 안 돼 일부 요약을 초안으로 두었어요"});
    EXPECT_EQ(outer.summary(), "주간 요약 0개 (초안 1개)");

    // A full disk: the state cannot be written, yet the run is not repeated every tick.
    w.db.get().write([](Connection& c) {
        c.exec("CREATE TRIGGER no_space BEFORE INSERT ON consolidation_state BEGIN SELECT RAISE(ABORT, 'disk full'); "
               "END; CREATE TRIGGER no_space_u BEFORE UPDATE ON consolidation_state BEGIN SELECT RAISE(ABORT, "
               "'disk full'); END;");
    });
    now += 2 * 86400;
    ASSERT_TRUE(consolidator.isDue());
    const auto failing = consolidator.run(false, false, std::nullopt);
    EXPECT_FALSE(failing.notes.empty());  // its ledger day could not be recorded either
    EXPECT_FALSE(consolidator.isDue());
    now += 86400;
    EXPECT_TRUE(consolidator.isDue());
}

TEST_F(RunFixture, narrationThroughTheOpenAICompatibleClient) {
    LoopbackServer server;
    server.on("/v1/chat/completions", [](const LoopRequest&) {
        const nlohmann::json args = {
            {"summary", "업무 A를 계속 진행했습니다."},
            {"progress", {{{"text", "기능을 만들었다"}, {"status", "in_progress"}, {"anchors", {"task-a"}}}}},
            {"problems", nlohmann::json::array()},
            {"open_items", nlohmann::json::array()}};
        const nlohmann::json body = {
            {"model", "served-model"},
            {"choices", {{{"message", {{"tool_calls", {{{"function", {{"name", "write_digest"}, {"arguments", args.dump()}}}}}}}}}}}};
        return LoopResponse{200, body.dump()};
    });
    consolidator.setLLM(std::make_shared<OpenAICompatClient>(server.url() + "/v1", "m", "sk-test", 10));
    const auto a = w.task("task-a", "업무 A");
    w.activity(at("2026-03-03", 9), at("2026-03-03", 10), a);
    now = at("2026-03-12", 12);
    const auto r = consolidator.run(false, false, std::nullopt);
    EXPECT_EQ(r.weekly, 1);
    const auto d = w.db.get().read(
        [](Connection& c) { return DigestStore::find(c, PeriodCalendar::Level::week, "2026-W10", "task-a"); });
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, Digest::Status::verified);
    EXPECT_EQ(d->model, "served-model");
    EXPECT_EQ(d->content.summary, "업무 A를 계속 진행했습니다.");

    const auto sent = nlohmann::json::parse(server.requests("/v1/chat/completions").at(0).body);
    EXPECT_EQ(sent["tools"][0]["function"]["name"], "write_digest");
    EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("PERIOD: week 2026-W10"), std::string::npos);
}

// Quitting while a digest is narrated ends the run at once: no draft stands
// in for the narration, and the run is not recorded, so the next start runs
// it again.
TEST_F(RunFixture, aStopEndsTheRunWithoutDraftsOrARecordedRun) {
    LoopbackServer server;
    std::stop_source quit;
    std::atomic<bool> released{false};
    server.on("/v1/chat/completions", [&](const LoopRequest&) {
        quit.request_stop();
        for (int i = 0; i < 1000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return LoopResponse{500, "too late"};
    });
    consolidator.setLLM(std::make_shared<OpenAICompatClient>(server.url() + "/v1", "m", "sk-test", 30));
    const auto a = w.task("task-a", "업무 A");
    w.activity(at("2026-03-03", 9), at("2026-03-03", 10), a);
    now = at("2026-03-12", 12);

    EXPECT_THROW(consolidator.run(true, false, std::nullopt, quit.get_token()), CancellationError);
    released = true;
    EXPECT_FALSE(consolidator.isRunning());
    EXPECT_EQ(count("SELECT COUNT(*) FROM digests"), 0);
    EXPECT_FALSE(state(CS::Key::lastRunAt));
    EXPECT_TRUE(consolidator.isDue());
    EXPECT_TRUE(state(CS::Key::ledgerUntil));  // the ledger step before it stays done

    consolidator.setLLM(llm);
    llm->answers = {[]() -> std::string { throw LLMError::http(500, "down"); }};
    EXPECT_EQ(consolidator.run(false, false, std::nullopt).weeklyDrafts, 1);
}

TEST(ConsolidatorReport, jsonAndSummary) {
    Report r;
    r.startedAt = 10;
    r.weekly = 1;
    r.prunedDays = 3;
    r.reclaimedBytes = 2'000'000;
    r.pruned = {{"observations", 5}};
    r.notes = {"a"};
    EXPECT_EQ(r.summary(), "주간 요약 1개, 3일치 원문 정리, 2 MB 회수");
    EXPECT_EQ(Report::fromJSON(r.json()), r);
    r.finishedAt = 11.5;
    EXPECT_EQ(Report::fromJSON(r.json()), r);

    auto j = nlohmann::ordered_json::parse(r.json());
    EXPECT_EQ(j.begin().key(), "startedAt");
    j.erase("ledgerDays");
    EXPECT_FALSE(Report::fromJSON(j.dump()));
    EXPECT_FALSE(Report::fromJSON("[]"));

    Report drafts;
    drafts.weekly = 4;
    drafts.weeklyDrafts = 2;
    drafts.monthlyDrafts = 1;
    EXPECT_EQ(drafts.summary(), "주간 요약 4개 (초안 2개), 월간 요약 0개 (초안 1개)");

    struct Case { std::int64_t bytes; const char* text; };
    const Case sizes[] = {{999, "999 bytes"}, {1500, "2 KB"}, {2'000'000, "2 MB"}, {1'260'000, "1.3 MB"},
                          {3'456'000'000, "3.46 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(fileSizeText(s.bytes), s.text) << s.bytes;
}
