// The weekly review in the app state: its schedule, a planning run against a
// chat-completions server on this machine, and the user's decision carried
// out on the app state's own database.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Views/Review/ReviewSheet.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Upkeep/ReviewStore.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
using testing::LoopbackServer;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::TempDir;
using json = nlohmann::json;
using Kind = ReviewProposal::Kind;

ReviewProposal::Payload keyed(const char* key) {
    ReviewProposal::Payload p;
    p.key = key;
    return p;
}

LoopResponse toolCall(const json& args) {
    const json reply = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                        {"model", "local-model"}};
    return {200, reply.dump()};
}

// An app state over a fresh database whose organizing model is the loopback
// server; the user has been away for `idle` seconds.
struct ReviewFixture {
    LoopbackServer server;
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::vector<std::pair<std::int64_t, QString>> notices;

    explicit ReviewFixture(double idle = 600, bool power = true) {
        AppSettings settings;
        settings.llmProvider = "openai";
        settings.llmBaseURL = server.url() + "/v1";
        settings.llmModel = "local-model";
        settings.save(defaults, nullptr);
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.secondsSinceLastInput = [idle] { return idle; };
        options.allowsMaintenance = [power] { return power; };
        state = std::make_unique<AppState>(std::move(options));
        state->review().notifyReview = [this](std::int64_t fresh, const QString& summary) { notices.emplace_back(fresh, summary); };
    }
    TLDatabase& db() { return *state->database(); }
    // Two tasks the model merges.
    void twoTasks() {
        db().write([](Connection& c) {
            GraphTx tx(c);
            for (const char* key : {"A", "B"})
                tx.upsertNode("Task", key, std::nullopt, key, {{"last_active", systemNow()}}, systemNow());
        });
        server.on("/v1/chat/completions", [](const LoopRequest&) {
            return toolCall({{"groups", {{{"keep", "A"}, {"merge", {"B"}}}}}, {"not_goals", json::array()}});
        });
    }
    bool settle(const bool& flag) {
        QDeadlineTimer deadline(20000);
        while (flag && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !flag;
    }
    std::optional<std::string> value(const char* key) {
        return db().read([&](Connection& c) { return ConsolidationStore::value(key, c); });
    }
    void set(const char* key, const std::string& value) {
        db().write([&](Connection& c) { ConsolidationStore::set(key, value, c); });
    }
    std::vector<std::string> statuses() {
        return db().read([](Connection& c) {
            std::vector<std::string> out;
            auto q = c.prepare("SELECT status FROM review_proposals ORDER BY id");
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
    }
};

TEST(WeeklyReviewState, runsOnceADayWhileTheUserIsAwayAndWaitsADayAfterAFailure) {
    const double now = systemNow();
    const std::string today = ReviewState::reviewDay(now);
    struct Case {
        const char* name;
        double idle;
        bool power;
        std::optional<std::string> day;
        std::optional<std::string> failedAt;
        bool runs;
    };
    const Case cases[] = {
        {"never run", 300, true, std::nullopt, std::nullopt, true},
        {"user active", 299, true, std::nullopt, std::nullopt, false},
        {"power refuses", 600, false, std::nullopt, std::nullopt, false},
        {"already ran today", 600, true, today, std::nullopt, false},
        {"ran yesterday", 600, true, "2000-01-01", std::nullopt, true},
        {"failed an hour ago", 600, true, std::nullopt, ConsolidationStore::timeText(now - 3600), false},
        {"failed a day ago", 600, true, std::nullopt, ConsolidationStore::timeText(now - 86400), true},
        {"failure time unreadable", 600, true, std::nullopt, "soon", true},
    };
    for (const Case& c : cases) {
        ReviewFixture f(c.idle, c.power);
        if (c.day) f.set("review_day", *c.day);
        if (c.failedAt) f.set("review_failed_at", *c.failedAt);
        f.state->review().reviewIfDue();
        EXPECT_EQ(f.state->review().reviewRunning, c.runs) << c.name;
        ASSERT_TRUE(f.settle(f.state->review().reviewRunning)) << c.name;
        if (c.runs) {
            EXPECT_EQ(f.value("review_day"), today) << c.name;
        }
    }
}

TEST(WeeklyReviewState, aRunStoresAnnouncesAndIsNotDueAgainThatDay) {
    ReviewFixture f;
    f.twoTasks();
    f.state->review().reviewIfDue();
    ASSERT_TRUE(f.settle(f.state->review().reviewRunning));
    ASSERT_EQ(f.state->review().reviewProposals.size(), 1u);
    EXPECT_EQ(f.state->review().reviewProposals[0].kind, Kind::mergeTasks);
    EXPECT_EQ(f.notices, (std::vector<std::pair<std::int64_t, QString>>{{1, QStringLiteral("업무 합치기 1")}}));
    const auto calls = f.server.requests("/v1/chat/completions").size();

    f.state->review().reviewIfDue();
    EXPECT_FALSE(f.state->review().reviewRunning);
    // A run the user starts ignores the day; the same plan is nothing new.
    f.state->review().runReview();
    ASSERT_TRUE(f.settle(f.state->review().reviewRunning));
    EXPECT_GT(f.server.requests("/v1/chat/completions").size(), calls);
    EXPECT_EQ(f.state->review().reviewProposals.size(), 1u);
    EXPECT_EQ(f.notices.size(), 1u);
}

TEST(WeeklyReviewState, aFailedRunKeepsTheProposalsAndRecordsTheFailure) {
    ReviewFixture f;
    f.twoTasks();
    ReviewStore(f.db()).replacePending({ReviewProposal::make(Kind::laterDone, keyed("l"))}, 1);
    f.server.on("/v1/chat/completions", [](const LoopRequest&) { return LoopResponse{500, R"({"error":"down"})"}; });
    const double before = systemNow();
    f.state->review().runReview();
    ASSERT_TRUE(f.settle(f.state->review().reviewRunning));
    EXPECT_FALSE(f.value("review_day"));
    auto failedAt = f.value("review_failed_at");
    ASSERT_TRUE(failedAt);
    EXPECT_GE(std::stod(*failedAt), before - 1);
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"pending"}));
    EXPECT_TRUE(f.notices.empty());
    f.state->review().reviewIfDue();
    EXPECT_FALSE(f.state->review().reviewRunning) << "a failure blocks the schedule for a day";
}

TEST(WeeklyReviewState, openingTheSheetWhilePlanningDropsThePlan) {
    ReviewFixture f;
    f.twoTasks();
    std::atomic<bool> asked{false}, release{false};
    f.server.on("/v1/chat/completions", [&](const LoopRequest&) {
        asked = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return toolCall({{"groups", {{{"keep", "A"}, {"merge", {"B"}}}}}, {"not_goals", json::array()}});
    });
    f.state->review().runReview();
    QDeadlineTimer deadline(10000);
    while (!asked && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(asked);
    f.state->review().reviewSheetOpen = true;
    release = true;
    ASSERT_TRUE(f.settle(f.state->review().reviewRunning));
    EXPECT_TRUE(f.statuses().empty());
    EXPECT_FALSE(f.value("review_day"));
    EXPECT_FALSE(f.value("review_failed_at"));
}

struct ApplyFixture : ReviewFixture {
    std::vector<std::int64_t> ids;
    ApplyFixture() {
        twoTasks();
        ReviewProposal::Payload merge;
        merge.keep = "A";
        merge.merge = {"B"};
        ReviewStore(db()).replacePending({ReviewProposal::make(Kind::mergeTasks, merge),
                                          ReviewProposal::make(Kind::laterDone, keyed("gone")),
                                          ReviewProposal::make(Kind::laterDrop, keyed("other"))},
                                         1);
        state->review().openReview();
        for (const auto& p : state->review().reviewProposals) ids.push_back(*p.id);
    }
    bool taskExists(const char* key) {
        return db().read([&](Connection& c) { return GraphTx(c).node("Task", key).has_value(); });
    }
};

TEST(WeeklyReviewState, applyingCarriesOutTheChosenAndDismissesTheRestShown) {
    ApplyFixture f;
    ASSERT_EQ(f.ids.size(), 3u);
    EXPECT_TRUE(f.state->review().reviewSheetOpen);
    EXPECT_EQ(f.state->selectedTab, MainTab::graph);
    const auto version = f.state->graphVersion;

    // A batch is running: the apply waits for it.
    f.state->batchRunning = true;
    f.state->review().applyReview({f.ids[0], f.ids[2]}, {f.ids[0], f.ids[1]});
    EXPECT_TRUE(f.state->eraser().erasing);
    QDeadlineTimer wait(500);
    while (!wait.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(f.taskExists("B"));
    f.state->review().applyReview({}, {f.ids[2]});  // refused while one runs
    f.state->batchRunning = false;
    ASSERT_TRUE(f.settle(f.state->eraser().erasing));

    EXPECT_FALSE(f.taskExists("B"));
    // Selected but not shown stays pending.
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"applied", "dismissed", "pending"}));
    EXPECT_FALSE(f.state->review().reviewSheetOpen);
    EXPECT_EQ(f.state->graphVersion, version + 1);
    ASSERT_EQ(f.state->review().reviewProposals.size(), 1u);
    EXPECT_EQ(f.state->review().reviewProposals[0].id, f.ids[2]);
    EXPECT_FALSE(f.state->eraser().eraseError);
}

TEST(WeeklyReviewState, aFailedApplyChangesNothingAndSaysSo) {
    ApplyFixture f;
    f.db().write([](Connection& c) {
        c.exec("CREATE TRIGGER refuse BEFORE DELETE ON nodes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    f.state->review().applyReview({f.ids[0]}, {f.ids[0], f.ids[1], f.ids[2]});
    ASSERT_TRUE(f.settle(f.state->eraser().erasing));
    ASSERT_TRUE(f.state->eraser().eraseError);
    // The store's own words stay in the log; the sheet says what the user can do.
    EXPECT_EQ(f.state->eraser().eraseError->toStdString(),
              "정리 제안을 반영하지 못했어요. 아무것도 바꾸지 않았어요.\n"
              "(저장소에서 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요.)");
    EXPECT_TRUE(f.state->review().reviewSheetOpen);
    EXPECT_TRUE(f.taskExists("B"));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>(3, "pending")));
}

// The button of the sheet whose accessible name is `name`; none when absent.
QAbstractButton* button(const QWidget& sheet, const QString& name) {
    for (auto* b : sheet.findChildren<QAbstractButton*>())
        if (b->accessibleName() == name && b->isVisibleTo(&sheet)) return b;
    return nullptr;
}

TEST(ReviewSheet, appliesTheChosenRowsThroughTheStoreAndDismissesTheUnchosen) {
    ApplyFixture f;
    ReviewSheet sheet(f.state->review());
    ReviewBanner banner(f.state->review());
    EXPECT_FALSE(banner.isHidden());
    ASSERT_TRUE(button(sheet, "반영 (3)"));
    const QString gone = QString::fromStdString(f.state->review().reviewProposals[1].summary);
    ASSERT_TRUE(button(sheet, gone));
    button(sheet, gone)->click();
    EXPECT_TRUE(button(sheet, "끝난 할 일 모두 고르기"));
    ASSERT_TRUE(button(sheet, "반영 (2)"));
    button(sheet, "반영 (2)")->click();
    ASSERT_TRUE(f.settle(f.state->eraser().erasing));
    EXPECT_FALSE(f.taskExists("B"));
    const auto statuses = f.statuses();
    EXPECT_EQ(statuses[0], "applied");
    EXPECT_EQ(statuses[1], "dismissed");
    EXPECT_NE(statuses[2], "pending");
    EXPECT_FALSE(f.state->review().reviewSheetOpen);
    // Nothing is left to show: the card goes, and nothing opens from it.
    EXPECT_TRUE(banner.isHidden());
    banner.click();
    EXPECT_FALSE(f.state->review().reviewSheetOpen);
}

TEST(ReviewSheet, theBannerCountsThePendingAndOpensTheSheet) {
    ReviewFixture f;
    ReviewBanner banner(f.state->review());
    EXPECT_TRUE(banner.isHidden());
    ReviewStore(f.db()).replacePending({ReviewProposal::make(Kind::laterDone, keyed("x"))}, 1);
    f.state->review().openReview();
    f.state->review().setReviewSheetOpen(false);
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.accessibleName(), QStringLiteral("정리 제안 1개"));
    EXPECT_EQ(banner.toolTip(), QStringLiteral("끝난 할 일 1"));
    banner.click();
    EXPECT_TRUE(f.state->review().reviewSheetOpen);
}

TEST(ReviewSheet, aFailedApplyIsShownAndChangesNothing) {
    ApplyFixture f;
    f.db().write([](Connection& c) {
        c.exec("CREATE TRIGGER refuse BEFORE DELETE ON nodes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    ReviewSheet sheet(f.state->review());
    button(sheet, "반영 (3)")->click();
    ASSERT_TRUE(f.settle(f.state->eraser().erasing));
    BrandAlert* alert = sheet.findChild<BrandAlert*>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("반영하지 못했어요"));
    EXPECT_EQ(alert->message(), *f.state->eraser().eraseError);
    EXPECT_EQ(f.statuses(), (std::vector<std::string>(3, "pending")));
    EXPECT_TRUE(f.state->review().reviewSheetOpen);
    // "나중에" closes without deciding.
    button(sheet, "나중에")->click();
    EXPECT_FALSE(f.state->review().reviewSheetOpen);
    EXPECT_EQ(f.statuses(), (std::vector<std::string>(3, "pending")));
}

TEST(ReviewSheet, aLongKindShowsSixRowsAndCountsOnlyThoseShown) {
    ReviewFixture f;
    std::vector<ReviewProposal> seven;
    const char* keys[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (const char* key : keys) seven.push_back(ReviewProposal::make(Kind::laterDone, keyed(key)));
    ReviewStore(f.db()).replacePending(seven, 1);
    f.state->review().openReview();
    ReviewSheet sheet(f.state->review());
    testing::keep(sheet.grab().toImage(), "review-sheet");
    EXPECT_EQ(sheet.shown().size(), 6u);
    EXPECT_TRUE(button(sheet, "반영 (6)"));
    button(sheet, "끝난 할 일 모두 빼기")->click();
    EXPECT_TRUE(button(sheet, "반영 (0)"));
    button(sheet, "끝난 할 일 모두 고르기")->click();
    EXPECT_EQ(sheet.selected().size(), 7u);
    ASSERT_TRUE(button(sheet, "1개 더 보기"));
    button(sheet, "1개 더 보기")->click();
    EXPECT_TRUE(button(sheet, "반영 (7)"));
}

// The review notice clicked again while the sheet is up reads the proposals
// anew; every button of the sheet keeps acting on the list it shows.
TEST(ReviewSheet, theNoticeClickedAgainWhileTheSheetIsUpLeavesItsButtonsWorking) {
    ApplyFixture f;
    ReviewSheet sheet(f.state->review());
    sheet.show();
    const QString merge = QString::fromStdString(f.state->review().reviewProposals[0].summary);
    button(sheet, merge)->click();  // a choice the same list keeps
    f.state->review().openReview();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.selected(), (std::set<std::int64_t>{f.ids[1], f.ids[2]}));

    ASSERT_TRUE(button(sheet, "끝난 할 일 모두 빼기"));
    button(sheet, "끝난 할 일 모두 빼기")->click();
    EXPECT_EQ(sheet.selected(), (std::set<std::int64_t>{f.ids[2]}));
    f.state->review().openReview();
    QCoreApplication::processEvents();
    ASSERT_TRUE(button(sheet, "끝난 할 일 모두 고르기"));
    button(sheet, "끝난 할 일 모두 고르기")->click();
    EXPECT_EQ(sheet.selected(), (std::set<std::int64_t>{f.ids[1], f.ids[2]}));
    f.state->review().openReview();
    QCoreApplication::processEvents();
    button(sheet, merge)->click();
    EXPECT_EQ(sheet.selected(), (std::set<std::int64_t>{f.ids[0], f.ids[1], f.ids[2]}));
    EXPECT_TRUE(button(sheet, "반영 (3)"));

    // A reload that brings other proposals shows them, all chosen.
    ReviewStore(f.db()).replacePending({ReviewProposal::make(Kind::laterDrop, keyed("new"))}, 2);
    f.state->review().openReview();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.state->review().reviewProposals.size(), 1u);
    const std::int64_t fresh = *f.state->review().reviewProposals[0].id;
    EXPECT_EQ(sheet.selected(), (std::set<std::int64_t>{fresh}));
    EXPECT_FALSE(button(sheet, merge));
    ASSERT_TRUE(button(sheet, "할 일이 아닌 것 지우기 모두 빼기"));
    button(sheet, "할 일이 아닌 것 지우기 모두 빼기")->click();
    EXPECT_TRUE(sheet.selected().empty());
    EXPECT_TRUE(button(sheet, "반영 (0)"));
}

// "지금 다시 정리" on the storage page: once the run is over the main window
// shows the sheet with what it proposed.
TEST(ReviewSheet, reviewingAgainFromTheStoragePageOpensTheProposals) {
    ReviewFixture f;
    f.twoTasks();
    AppState& s = *f.state;
    s.bootstrapped = true;
    s.phase = AppPhase::ready;
    s.settingsSection = SettingsSection::general;
    MainWindow window(s);
    s.selectTab(MainTab::settings);
    window.show();
    QCoreApplication::processEvents();
    const auto again = [&]() -> QAbstractButton* {
        for (auto* b : window.findChildren<BrandButton*>())
            if (b->text() == QStringLiteral("지금 다시 정리") && b->isVisibleTo(&window)) return b;
        return nullptr;
    };
    ASSERT_TRUE(again());
    again()->click();
    ASSERT_TRUE(f.settle(s.review().reviewRunning));
    QCoreApplication::processEvents();
    ASSERT_EQ(s.review().reviewProposals.size(), 1u);
    EXPECT_TRUE(s.review().reviewSheetOpen);
    auto* sheet = window.findChild<ReviewSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(button(*sheet, QString::fromStdString(s.review().reviewProposals[0].summary)));
    EXPECT_TRUE(button(*sheet, "반영 (1)"));

    // With nothing to propose the sheet stays closed.
    button(*sheet, "나중에")->click();
    QCoreApplication::processEvents();
    f.server.on("/v1/chat/completions", [](const LoopRequest&) {
        return toolCall({{"groups", json::array()}, {"not_goals", json::array()}});
    });
    ASSERT_TRUE(again());
    again()->click();
    ASSERT_TRUE(f.settle(s.review().reviewRunning));
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.review().reviewProposals.empty());
    EXPECT_FALSE(s.review().reviewSheetOpen);
}

TEST(WeeklyReviewState, openingWithNothingPendingLeavesTheSheetClosed) {
    ReviewFixture f;
    f.state->selectedTab = MainTab::chat;
    f.state->review().openReview();
    EXPECT_EQ(f.state->selectedTab, MainTab::graph);
    EXPECT_FALSE(f.state->review().reviewSheetOpen);
}

TEST(WeeklyReviewState, summaryAndDayKey) {
    EXPECT_EQ(ReviewState::reviewSummary({}), QString());
    const std::vector<ReviewProposal> list{ReviewProposal::make(Kind::laterDone, {}),
                                           ReviewProposal::make(Kind::mergeTasks, {}),
                                           ReviewProposal::make(Kind::mergeTasks, {})};
    EXPECT_EQ(ReviewState::reviewSummary(list), QStringLiteral("업무 합치기 2 · 끝난 할 일 1"));
    // 2025-03-06 23:30 UTC is already the 7th in Seoul.
    EXPECT_EQ(ReviewState::reviewDay(1741303800, "Asia/Seoul"), "2025-03-07");
    EXPECT_EQ(ReviewState::reviewDay(1741303800, "UTC"), "2025-03-06");
}

}  // namespace
}  // namespace tessaloom
