#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::TempDir;

// An app state over a fresh database, with the user's idle time and the
// power test given by the case.
struct MaintenanceFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    MaintenanceFixture(double idleSeconds, bool powerAllows) {
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.secondsSinceLastInput = [idleSeconds] { return idleSeconds; };
        options.allowsMaintenance = [powerAllows] { return powerAllows; };
        state = std::make_unique<AppState>(std::move(options));
    }
    bool settle() {
        QDeadlineTimer deadline(20000);
        while (state->consolidating && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !state->consolidating;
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
        EXPECT_EQ(f.state->consolidating, c.runs) << c.idle << " s idle, power " << c.power;
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.state->consolidationReport.has_value(), c.runs);
        EXPECT_EQ(f.lastRunAt().has_value(), c.runs);
    }
}

TEST(Maintenance, aFinishedRunPublishesItsReportAndIsNotDueAgainTheSameDay) {
    MaintenanceFixture f(600, true);
    f.state->maintenancePass();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.state->consolidationReport);
    EXPECT_EQ(f.state->consolidationReport->summary(), "새로 정리할 것 없음");
    const auto first = f.lastRunAt();

    f.state->maintenancePass();
    EXPECT_FALSE(f.state->consolidating);
    // A run the user starts goes ahead whatever the loop's conditions.
    f.state->runConsolidation(false);
    EXPECT_TRUE(f.state->consolidating);
    f.state->runConsolidation(false);  // a second request while one runs does nothing
    ASSERT_TRUE(f.settle());
    EXPECT_NE(f.lastRunAt(), std::nullopt);
    EXPECT_GE(*f.lastRunAt(), *first);
}

}  // namespace
}  // namespace tessaloom
