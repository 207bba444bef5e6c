#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

namespace tessaloom {
namespace {
using testing::settle;
using testing::TempDir;

// Plays back outcomes one pass at a time, standing in for the organizer that
// comes with its own feature.
struct Script {
    std::mutex mutex;
    std::deque<OrganizerOutcome> outcomes;
    int calls = 0;
    bool themes = false;  // the theme step at launch changes the graph
};

class ScriptedOrganizer : public Organizer {
public:
    explicit ScriptedOrganizer(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    OrganizerOutcome runIfDue(bool, std::stop_token) override {
        std::lock_guard lock(script_->mutex);
        ++script_->calls;
        if (script_->outcomes.empty()) return {};
        auto o = script_->outcomes.front();
        script_->outcomes.pop_front();
        return o;
    }
    void setModels(std::shared_ptr<LLMClient>, ActivityJudging) override {}
    void setScreenCards(bool) override {}
    bool assignThemes() override { return script_->themes; }

private:
    std::shared_ptr<Script> script_;
};

OrganizerOutcome ok(std::int64_t tasks, std::optional<std::int64_t> deferred = std::nullopt) {
    OrganizerOutcome o;
    o.kind = OrganizerOutcome::Kind::ok;
    o.tasksCreated = tasks;
    o.resources = 1;
    o.deferredJudgmentRows = deferred;
    return o;
}

OrganizerOutcome failed(std::string message) {
    OrganizerOutcome o;
    o.kind = OrganizerOutcome::Kind::failed;
    o.message = std::move(message);
    return o;
}

struct BatchFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<AppState> state;

    explicit BatchFixture(bool withOrganizer = true, bool themes = false) {
        script->themes = themes;
        auto script = this->script;
        organizerFactory() = withOrganizer ? OrganizerFactory([script](const OrganizerSetup&) {
            return std::make_unique<ScriptedOrganizer>(script);
        }) : OrganizerFactory();
        // Organizing through a server of the user's own and the first run
        // finished: the phase is ready without a ChatGPT sign-in.
        defaults.setBool("tessaloom.onboardingCompleted", true);
        defaults.setJSON("tessaloom.settings.v1", R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})");
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.collectorEnvironment.displayName = "";
        options.batchInterval = 3600;
        state = std::make_unique<AppState>(std::move(options));
        organizerFactory() = {};
    }
    void ready() {
        state->bootstrap();
        EXPECT_TRUE(settle([&] { return state->bootstrapped; }));
        EXPECT_EQ(state->phase, AppPhase::ready);
        EXPECT_TRUE(state->servicesRunning());
    }
};

TEST(BatchRun, aBacklogDrainsInOneRunUntilRowsWaitForJudgement) {
    BatchFixture f;
    f.ready();
    f.script->outcomes = {ok(1), ok(2), ok(0, 4), ok(9)};
    const auto version = f.state->graphVersion;
    f.state->runBatch(true);
    EXPECT_TRUE(f.state->batchRunning);
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    EXPECT_EQ(f.script->calls, 3);
    EXPECT_TRUE(f.state->lastBatchText.endsWith(QStringLiteral("정리 완료(새 업무 0개, 자료 1개) · 판단 대기 4행")))
        << f.state->lastBatchText.toStdString();
    EXPECT_EQ(f.state->graphVersion, version + 1);
    EXPECT_EQ(f.state->batchResult, true);
    // The result icon goes after a moment.
    EXPECT_TRUE(settle([&] { return !f.state->batchResult; }, 30000));
}

TEST(BatchRun, twentyPassesEndARunAndAFailureShowsItsMessageCut) {
    BatchFixture f;
    f.ready();
    for (int i = 0; i < 25; ++i) f.script->outcomes.push_back(ok(1));
    f.state->runBatch(false);
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    EXPECT_EQ(f.script->calls, 20);
    EXPECT_FALSE(f.state->batchResult);  // only forced runs show a result icon

    f.script->outcomes = {failed(std::string(300, 'x'))};
    f.state->runBatch(true);
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    EXPECT_EQ(f.state->batchResult, false);
    EXPECT_TRUE(f.state->lastBatchText.endsWith(QStringLiteral(" 정리 실패: ") + QString(120, 'x')));
}

// Scheduled runs failing used to leave the window looking healthy; the key a
// server echoed back used to reach the status line.
TEST(BatchRun, aFailingOrganizerSaysSoWithItsErrorMaskedUntilABatchApplies) {
    BatchFixture f;
    f.ready();
    TitleBar bar(*f.state);
    auto failureLine = [&]() -> QLabel* {
        bar.apply();
        for (auto* l : bar.findChildren<QLabel*>())
            if (!l->isHidden() && l->text().startsWith(QStringLiteral("정리 실패"))) return l;
        return nullptr;
    };
    f.script->outcomes = {failed("HTTP 400: Incorrect API key provided: sk-live-abcdef123456")};
    f.state->runBatch(false);
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    ASSERT_TRUE(f.state->batchFailure);
    EXPECT_EQ(*f.state->batchFailure, QStringLiteral("HTTP 400: Incorrect API key provided: sk-***"));
    EXPECT_FALSE(f.state->lastBatchText.contains("abcdef")) << f.state->lastBatchText.toStdString();
    EXPECT_TRUE(f.state->lastBatchText.contains(QStringLiteral("정리 실패: HTTP 400")));
    QLabel* line = failureLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("정리 실패: HTTP 400: Incorrect API key provided: sk-***"));

    f.script->outcomes = {ok(1)};
    f.state->runBatch(false);
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    EXPECT_FALSE(f.state->batchFailure);
    EXPECT_EQ(failureLine(), nullptr);
}

// The theme step runs once as the program starts, before any phase.
TEST(BatchRun, themesAssignedAtLaunchRedrawTheGraph) {
    BatchFixture off;
    BatchFixture on(true, true);
    EXPECT_TRUE(settle([&] { return on.state->graphVersion == 1; }));
    EXPECT_EQ(off.state->graphVersion, 0);
    EXPECT_EQ(on.script->calls, 0) << "no batch came with it";
}

TEST(BatchRun, noScheduledBatchWhenSwitchedOffOrOutsideTheReadyPhase) {
    BatchFixture f;
    f.state->runBatch(false);  // before the bootstrap: not ready
    f.ready();
    f.state->settings.batchEnabled = false;
    f.state->runBatch(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.script->calls, 0);
    EXPECT_FALSE(f.state->batchRunning);
    f.state->runBatch(true);  // the user's own press still runs
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    EXPECT_EQ(f.script->calls, 1);
}

// Applying review proposals merges and retires tasks; a batch writing to the
// same graph meanwhile would apply its answer to tasks being taken away.
TEST(BatchRun, noBatchStartsWhileReviewProposalsAreApplied) {
    BatchFixture f;
    f.ready();
    f.script->outcomes = {ok(1, 1)};  // one pass, then rows wait for judgement
    const QString before = f.state->lastBatchText;
    f.state->review().applyReview({}, {});
    ASSERT_TRUE(f.state->eraser().erasing);
    f.state->runBatch(true);
    f.state->runBatch(false);
    EXPECT_FALSE(f.state->batchRunning);
    EXPECT_FALSE(f.state->batchResult);
    EXPECT_EQ(f.state->lastBatchText, before);

    ASSERT_TRUE(settle([&] { return !f.state->eraser().erasing; }));
    EXPECT_EQ(f.script->calls, 0);
    f.state->runBatch(true);
    ASSERT_TRUE(settle([&] { return !f.state->batchRunning; }));
    EXPECT_EQ(f.script->calls, 1);
}

TEST(BatchRun, withoutAnOrganizerAForcedRunSaysSo) {
    BatchFixture f(false);
    f.ready();
    f.state->runBatch(true);
    EXPECT_FALSE(f.state->batchRunning);
    EXPECT_EQ(f.state->batchResult, false);
    EXPECT_TRUE(f.state->lastBatchText.endsWith(QStringLiteral("정리 실패: 정리 기능이 아직 없어요")));
}

}  // namespace
}  // namespace tessaloom
