#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tessaloom {
namespace {
using testing::TempDir;

// An app state over a fresh database, with the user's idle time and the
// power test given by the case.
struct MaintenanceFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    MaintenanceFixture(double idleSeconds, bool powerAllows, const std::string& modelBase = {}) {
        if (!modelBase.empty()) {
            AppSettings settings;
            settings.llmProvider = "openai";
            settings.llmBaseURL = modelBase;
            settings.llmModel = "local-model";
            settings.save(defaults, nullptr);
        }
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.secondsSinceLastInput = [idleSeconds] { return idleSeconds; };
        options.allowsMaintenance = [powerAllows] { return powerAllows; };
        state = std::make_unique<AppState>(std::move(options));
    }
    bool settle() {
        QDeadlineTimer deadline(20000);
        while (state->storage().consolidating && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !state->storage().consolidating;
    }
    std::optional<std::string> lastRunAt() {
        return state->database()->read(
            [](Connection& c) { return ConsolidationStore::value(ConsolidationStore::Key::lastRunAt, c); });
    }
};

TEST(Maintenance, consolidatesOnlyWhenTheUserIsAwayAndThePowerAllows) {
    struct Case {
        double idle;
        bool power;
        bool runs;
    };
    for (const auto& c : {Case{299, true, false}, Case{300, false, false}, Case{300, true, true}}) {
        MaintenanceFixture f(c.idle, c.power);
        ASSERT_TRUE(f.state->database());
        f.state->maintenancePass();
        EXPECT_EQ(f.state->storage().consolidating, c.runs) << c.idle << " s idle, power " << c.power;
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.state->storage().consolidationReport.has_value(), c.runs);
        EXPECT_EQ(f.lastRunAt().has_value(), c.runs);
    }
}

TEST(Maintenance, aFinishedRunPublishesItsReportAndIsNotDueAgainTheSameDay) {
    MaintenanceFixture f(600, true);
    f.state->maintenancePass();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.state->storage().consolidationReport);
    EXPECT_EQ(f.state->storage().consolidationReport->summary(), "새로 정리할 것 없음");
    const auto first = f.lastRunAt();

    f.state->maintenancePass();
    EXPECT_FALSE(f.state->storage().consolidating);
    // A run the user starts goes ahead whatever the loop's conditions.
    f.state->storage().runConsolidation(false);
    EXPECT_TRUE(f.state->storage().consolidating);
    f.state->storage().runConsolidation(false);  // a second request while one runs does nothing
    ASSERT_TRUE(f.settle());
    EXPECT_NE(f.lastRunAt(), std::nullopt);
    EXPECT_GE(*f.lastRunAt(), *first);
}

// Quitting during a consolidation whose model takes its time ends the run
// at once instead of waiting for the answer: nothing is written for the
// interrupted digest and the run is due again at the next start.
TEST(Maintenance, quittingStopsARunningConsolidation) {
    testing::LoopbackServer server;
    std::atomic<bool> released{false};
    server.on("/v1/chat/completions", [&](const testing::LoopRequest&) {
        for (int i = 0; i < 1500 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return testing::LoopResponse{500, "too late"};
    });
    MaintenanceFixture f(600, true, server.url() + "/v1");
    ASSERT_TRUE(f.state->database());
    // An hour of judged work on one task, three weeks ago: its week is closed
    // and its digest is narrated by the model.
    const double start = std::floor(systemNow() / 3600) * 3600 - 21 * 86400;
    f.state->database()->write([&](Connection& c) {
        const auto task = GraphTx(c).upsertNode("Task", "task-a", std::nullopt, "업무 A", {}, start);
        BatchRecord batch;
        batch.startedAt = start + 3600;
        batch.status = "ok";
        batch.insert(c);
        for (double t = start; t < start + 3600; t += 60) {
            Observation o;
            o.ts = t;
            o.trigger = "periodic";
            o.appBundle = o.appName = "org.gnome.Terminal";
            o.windowTitle = "work";
            o.batchId = batch.id;
            o.taskId = task;
            o.insert(c);
        }
    });
    f.state->maintenancePass();
    ASSERT_TRUE(f.state->storage().consolidating);
    ASSERT_TRUE(testing::settle([&] { return server.count("/v1/chat/completions") >= 1; }));

    f.state->shutdown();
    released = true;
    EXPECT_FALSE(f.lastRunAt());
    EXPECT_EQ(*f.state->database()->read([](Connection& c) { return c.scalarInt("SELECT COUNT(*) FROM digests"); }), 0);
}

}  // namespace
}  // namespace tessaloom
