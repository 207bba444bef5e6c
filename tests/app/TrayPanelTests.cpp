#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarRecordingRow.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomCore/Models/MenuBarModel.hpp"
#include "TessaloomCore/Demo/DemoGraph.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using namespace SnapshotCatalog;

TEST(MenuBarModel, facesAndTheirTexts) {
    struct Case {
        AppPhase phase;
        bool failed, paused, running, accessibility, screen;
        MenuBarMode mode;
    };
    const AppPhase ready = AppPhase::ready;
    for (const Case& c : {Case{ready, true, false, true, true, true, MenuBarMode::notReady},
                          Case{AppPhase::permissions, false, false, true, true, false, MenuBarMode::notReady},
                          Case{ready, false, true, true, false, true, MenuBarMode::paused},
                          Case{ready, false, false, false, false, false, MenuBarMode::normal},
                          Case{ready, false, false, true, true, false, MenuBarMode::permissionMissing},
                          Case{ready, false, false, true, true, true, MenuBarMode::normal}})
        EXPECT_EQ(MenuBarModel::mode(c.phase, c.failed, c.paused, c.running, c.accessibility, c.screen), c.mode);
    EXPECT_EQ(MenuBarModel::notReadyMessage(AppPhase::login, true), "OMBRIK을 시작하지 못했어요");
    EXPECT_EQ(MenuBarModel::notReadyMessage(AppPhase::login, false), "시작하려면 ChatGPT 로그인이 필요해요");
    EXPECT_EQ(MenuBarModel::notReadyMessage(ready, false), "시작하려면 권한 설정을 마쳐 주세요");
    EXPECT_EQ(MenuBarModel::statusText(MenuBarMode::normal, true, true), "자리 비움");
    EXPECT_EQ(MenuBarModel::statusText(MenuBarMode::permissionMissing, false, true), "■ 수집 중");
    EXPECT_EQ(MenuBarModel::statusText(MenuBarMode::notReady, true, false), std::nullopt);
    EXPECT_EQ(MenuBarModel::twoDigits(-5), "00");
    EXPECT_EQ(MenuBarModel::twoDigits(9), "09");
    EXPECT_EQ(MenuBarModel::twoDigits(100), "100");
    EXPECT_EQ(MenuBarModel::batchSummary("14:05", 2, 5), "14:05 정리 완료(새 업무 2개, 자료 5개)");
}

TEST(MenuBarModel, namesTheConnectionByRouteSignInAndPlan) {
    using C = MenuBarModel::Connection;
    const auto same = [](const C& a, const C& b) { return a.label == b.label && a.live == b.live; };
    EXPECT_TRUE(same(MenuBarModel::connection("codex", true, "pro"), C{"ChatGPT Pro", true}));
    EXPECT_TRUE(same(MenuBarModel::connection("codex", true, ""), C{"ChatGPT", true}));
    EXPECT_TRUE(same(MenuBarModel::connection("codex", true, std::nullopt), C{"ChatGPT", true}));
    EXPECT_TRUE(same(MenuBarModel::connection("codex", false, "plus"), C{"ChatGPT", false}));
    EXPECT_TRUE(same(MenuBarModel::connection("openai", false, "plus"), C{"API", true}));
}

TEST(MenuBarModel, usageWindowsReadAsTitlesSharesAndResetHints) {
    const auto title = [](std::int64_t seconds) {
        return MenuBarModel::usageTitle(seconds, CodexUsage::Window{0, seconds, 0}.label());
    };
    EXPECT_EQ(title(18000), "5시간 사용량");
    EXPECT_EQ(title(172799), "48시간 사용량");
    EXPECT_EQ(title(172800), "주간 사용량");
    EXPECT_EQ(title(604800), "주간 사용량");
    EXPECT_EQ(title(0), "1분 사용량");

    struct Share {
        double used;
        const char* text;
        double fraction;
    };
    for (const Share& c : {Share{0, "0%", 0}, Share{37.5, "38%", 0.375}, Share{100, "100%", 1},
                           Share{130, "130%", 1}, Share{-5, "-5%", 0}, Share{-0.5, "-1%", 0},
                           Share{std::nan(""), "-", 0}}) {
        SCOPED_TRACE(c.used);
        EXPECT_EQ(MenuBarModel::usagePercent(c.used), c.text);
        EXPECT_DOUBLE_EQ(MenuBarModel::usageFraction(c.used), c.fraction);
    }

    const double now = 1'800'000'000;
    struct Hint {
        double resetAt;
        std::optional<std::string> text;
    };
    for (const Hint& c : {Hint{0, std::nullopt}, Hint{-3, std::nullopt}, Hint{now - 10, "곧 초기화"},
                          Hint{now, "곧 초기화"}, Hint{now + 30, "1분 뒤 초기화"}, Hint{now + 3540, "59분 뒤 초기화"},
                          Hint{now + 3541, "1시간 뒤 초기화"}, Hint{now + 5400, "1시간 30분 뒤 초기화"},
                          Hint{now + 86399, "24시간 뒤 초기화"}}) {
        SCOPED_TRACE(c.resetAt - now);
        EXPECT_EQ(MenuBarModel::resetHint(c.resetAt, now), c.text);
    }
}

// A local time, whatever zone the tests run in.
double localAt(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
}

TEST(MenuBarModel, farResetsNameTheWeekdayAndTaskTimesNameTheDay) {
    // 14 December 2026 is a Monday.
    const double monday = localAt(2026, 12, 14, 12, 0);
    EXPECT_EQ(MenuBarModel::resetHint(monday, monday - 86400), "월요일 초기화");
    EXPECT_EQ(MenuBarModel::resetHint(monday + 86400 * 5, monday - 2 * 86400), "토요일 초기화");

    EXPECT_EQ(MenuBarModel::activityTime(localAt(2026, 12, 14, 9, 5), monday), "오늘 09:05");
    EXPECT_EQ(MenuBarModel::activityTime(localAt(2026, 3, 7, 18, 40), monday), "3월 7일 18:40");
    // The same day of an earlier year is not today.
    EXPECT_EQ(MenuBarModel::activityTime(localAt(2025, 12, 14, 9, 5), monday), "12월 14일 09:05");
}

QStringList visibleButtons(const QWidget& panel) {
    QStringList names;
    for (auto* b : panel.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&panel)) names << b->accessibleName();
    return names;
}

TEST(TrayPanel, showsTheFaceTheStateCallsFor) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> setup;
        QString header;
        QStringList shown, hidden;
    };
    const std::vector<Case> cases{
        {"signed out", [](AppState& s) { s.phase = AppPhase::login; }, "연결 안 됨", {"AI 연결하기", "종료"},
         {"지금 정리", "녹음 시작", "끝내기"}},
        {"signed out while recording",
         [](AppState& s) {
             s.phase = AppPhase::login;
             s.recording().activeRecording = ActiveRecording{1, 1};
             s.recording().recordingProblem = RecordingProblem::microphone();
         },
         "연결 안 됨", {"AI 연결하기", "끝내기"}, {"녹음 시작", "마이크 권한이 꺼져 있어요"}},
        {"transcribing the last recording",
         [](AppState& s) {
             busyDay(s);
             s.recording().recordingWork = RecordingPipeline::Step::transcribing(0.424);
             s.recording().recordingProblem = RecordingProblem::failed("받아쓰지 못했어요");
         },
         "기록 중", {"녹음 시작", "받아쓰지 못했어요"}, {"끝내기"}},
        {"failed start", [](AppState& s) { s.startupError = "x"; s.phase = AppPhase::ready; }, "준비 전", {"시작하기"}, {}},
        {"permission missing",
         [](AppState& s) {
             s.phase = AppPhase::ready;
             s.status = readyStatus();
             s.status.accessibility = false;
         },
         "일부만 수집", {"권한이 빠져 있어 일부만 기록해요", "지금 정리", "일시정지", "녹음 시작"}, {"파일 정리 제안"}},
        {"files wait",
         [](AppState& s) {
             busyDay(s);
             s.files().fileSuggestions = pendingFiles(2);
         },
         "기록 중", {"파일 정리 제안 2"}, {"권한이 빠져 있어 일부만 기록해요"}},
        {"paused and recording",
         [](AppState& s) {
             pausedDay(s);
             s.recording().activeRecording = ActiveRecording{1, 1};
         },
         "녹음 중", {"다시 시작", "끝내기"}, {"녹음 시작"}},
        {"organizing", [](AppState& s) { busyDay(s); s.batchRunning = true; }, "기록 중", {"정리하는 중…"}, {"지금 정리"}},
        {"no notification server", [](AppState& s) { busyDay(s); s.notificationsDenied = true; }, "기록 중", {"알림 꺼짐"}, {}},
        {"notifications shown", [](AppState& s) { busyDay(s); }, "기록 중", {}, {"알림 꺼짐"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = previewState(nullptr, c.setup);
        TrayPanel panel(*state);
        EXPECT_EQ(panel.headerStatus(), c.header);
        const QStringList buttons = visibleButtons(panel);
        for (const QString& name : c.shown) EXPECT_TRUE(buttons.contains(name)) << name.toStdString();
        for (const QString& name : c.hidden) EXPECT_FALSE(buttons.contains(name)) << name.toStdString();
    }
}

TEST(TrayPanel, aRecordingLostSignInCanStillBeEndedFromThePanel) {
    auto state = previewState(nullptr, [](AppState& s) {
        s.phase = AppPhase::login;
        s.recording().activeRecording = ActiveRecording{7, 1};
    });
    TrayPanel panel(*state);
    EXPECT_EQ(panel.mode(), MenuBarMode::notReady);
    MenuBarRecordingRow* row = nullptr;
    for (auto* r : panel.findChildren<MenuBarRecordingRow*>())
        if (r->isVisibleTo(&panel)) row = r;
    ASSERT_TRUE(row);
    QAbstractButton* finish = row->finishButton();
    EXPECT_TRUE(finish->isVisibleTo(&panel) && finish->isEnabled());
    bool asked = false;
    QObject::connect(row, &MenuBarRecordingRow::finishRequested, [&] { asked = true; });
    finish->click();
    EXPECT_TRUE(asked);

    state->recording().activeRecording.reset();
    emit state->changed();
    EXPECT_FALSE(row->isVisibleTo(&panel)) << "the row leaves with the recording";
}

// Placed as the tray places it, the not-ready face is as tall as its
// wrapped message and the recording row under it need at the panel's width.
TEST(TrayPanel, theNotReadyFaceHoldsItsMessageAndTheRecordingRow) {
    struct Case {
        const char* name;
        std::optional<std::string> keyProblem;
    };
    for (const Case& c : {Case{"signed out while recording", std::nullopt},
                          Case{"and the keyring would not answer",
                               "키링이 잠겨 있어 API 키를 읽지 못했어요. 키링을 연 뒤 OMBRIK을 다시 시작해 주세요."}}) {
        SCOPED_TRACE(c.name);
        auto state = previewState(nullptr, [&](AppState& s) {
            s.phase = AppPhase::login;
            s.recording().activeRecording = ActiveRecording{1, 1};
            s.keyStorageProblem = c.keyProblem;
        });
        TrayPanel panel(*state);
        panel.setAttribute(Qt::WA_DontShowOnScreen);
        TrayItem::place(&panel, QRect(400, 0, 24, 24));
        QCoreApplication::processEvents();
        QLabel* message = nullptr;
        for (auto* l : panel.findChildren<QLabel*>())
            if (l->isVisibleTo(&panel) && l->text().startsWith(QStringLiteral("기록을 정리하려면"))) message = l;
        MenuBarRecordingRow* row = nullptr;
        for (auto* r : panel.findChildren<MenuBarRecordingRow*>())
            if (r->isVisibleTo(&panel)) row = r;
        ASSERT_TRUE(message && row);
        const auto inPanel = [&](QWidget* w) { return QRect(w->mapTo(&panel, QPoint(0, 0)), w->size()); };
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message is cut";
        EXPECT_TRUE(panel.rect().contains(inPanel(message)));
        EXPECT_GE(row->height(), row->minimumSizeHint().height()) << "the row is squeezed";
        EXPECT_TRUE(panel.rect().contains(inPanel(row)));
        EXPECT_LT(inPanel(message).bottom(), inPanel(row).top()) << "the row lies over the message";
        panel.hide();
    }
}

// A recording problem fits the panel: the note of a recording that waits
// for the speech model shows whole, and a text too long for its two lines
// is whole in its tooltip and for a screen reader.
TEST(TrayPanel, aRecordingProblemFitsOrOffersItsWholeText) {
    const std::string waits = WhisperModelStore::kMissing;
    const std::string longer = "녹음을 시작하지 못했어요. 사운드 서버가 입력 장치를 열지 못했어요: 장치가 다른 프로그램에서 쓰이고 "
                               "있거나 연결이 끊겼어요. 사운드 설정에서 입력 장치를 확인해 주세요.";
    for (const auto& [text, whole] : {std::pair{waits, true}, std::pair{longer, false}}) {
        auto state = previewState(nullptr, [&](AppState& s) {
            busyDay(s);
            s.recording().recordingProblem = RecordingProblem::failed(text);
        });
        TrayPanel panel(*state);
        panel.setAttribute(Qt::WA_DontShowOnScreen);
        TrayItem::place(&panel, QRect(400, 0, 24, 24));
        QCoreApplication::processEvents();
        MenuBarRecordingRow* row = nullptr;
        for (auto* r : panel.findChildren<MenuBarRecordingRow*>())
            if (r->isVisibleTo(&panel)) row = r;
        ASSERT_TRUE(row);
        QAbstractButton* line = row->problemLine();
        ASSERT_TRUE(line->isVisibleTo(&panel));
        EXPECT_EQ(line->accessibleName(), QString::fromStdString(text));
        const QString offered = whole ? QString() : QString::fromStdString(text);
        EXPECT_EQ(line->toolTip(), offered) << text;
        EXPECT_EQ(line->accessibleDescription(), offered) << text;
        testing::keep(testing::render(panel, panel.size()), whole ? "tray-problem-model" : "tray-problem-long");
        panel.hide();
    }
}

TEST(MenuBarRecordingRow, theElapsedTimeTicksEverySecondFromTheStart) {
    MenuBarRecordingRow row(true);
    double now = 1'800'000'000;
    row.now = [&] { return now; };
    row.apply(std::nullopt, std::nullopt, now - (59 * 60 + 58));
    row.show();
    EXPECT_EQ(row.elapsed(), "59:58");
    EXPECT_TRUE(row.activeLine()->isVisible());
    EXPECT_FALSE(row.startButton()->isVisible());
    now += 2;  // nothing is published meanwhile: the row's own timer counts
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.elapsed() == "1:00:00"; }, 30000)) << row.elapsed().toStdString();

    row.apply(std::nullopt, RecordingPipeline::Step::transcribing(0.125), std::nullopt);
    EXPECT_FALSE(row.activeLine()->isVisible());
    EXPECT_TRUE(row.workLine()->isVisible());
    EXPECT_EQ(row.workLine()->accessibleName(), "받아쓰는 중 13%");
    EXPECT_TRUE(row.startButton()->isVisible() && row.startButton()->isEnabled())
        << "a new recording may start while the last one is transcribed";
    row.apply(std::nullopt, RecordingPipeline::Step::naming(), std::nullopt);
    EXPECT_EQ(row.workLine()->accessibleName(), "녹음을 정리하는 중");
    EXPECT_LT(row.workLine()->height(), 25) << "no bar while naming";

    MenuBarRecordingRow watching(false);
    watching.apply(RecordingProblem::microphone(), RecordingPipeline::Step::naming(), std::nullopt);
    EXPECT_TRUE(watching.isHidden()) << "without starting, nothing but a running recording shows";
}

TEST(TrayPanel, theFileAlertOpensTheFilesOfTheRecordsTab) {
    auto state = previewState(nullptr, [](AppState& s) {
        busyDay(s);
        s.files().fileSuggestions = pendingFiles(1);
        s.selectedTab = MainTab::graph;
        s.recordsSection = RecordsSection::history;
    });
    TrayPanel panel(*state);
    bool opened = false;
    QObject::connect(&panel, &TrayPanel::openRequested, [&] { opened = true; });
    for (auto* b : panel.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("파일 정리 제안 1")) b->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(state->selectedTab, MainTab::records);
    EXPECT_EQ(state->recordsSection, RecordsSection::files);
}

QStringList visibleNames(const QWidget& panel) {
    QStringList names;
    for (auto* w : panel.findChildren<QWidget*>())
        if (w->isVisibleTo(&panel) && !w->accessibleName().isEmpty()) names << w->accessibleName();
    for (auto* l : panel.findChildren<QLabel*>())
        if (l->isVisibleTo(&panel)) names << l->text();
    return names;
}

TaskSummary namedTask(std::int64_t id, const std::string& title) {
    TaskSummary task;
    task.id = id;
    task.title = title;
    return task;
}

TEST(TrayPanel, showsTheConnectionItsUsageAndTheLastThreeTasks) {
    const auto fiveTasks = [] {
        std::vector<TaskSummary> tasks;
        for (int i = 1; i <= 5; ++i) tasks.push_back(namedTask(i, "업무 " + std::to_string(i)));
        return tasks;
    };
    struct Case {
        const char* name;
        std::function<void(AppState&)> setup;
        QStringList shown, hidden;
    };
    const std::vector<Case> cases{
        {"account with usage and many tasks",
         [&](AppState& s) {
             busyDay(s);
             s.connection().codexStatus = {true, std::nullopt, "plus", std::nullopt};
             s.connection().codexUsage = CodexUsage{"plus", std::nullopt, CodexUsage::Window{37.5, 604800, 0}};
             s.tasks().taskList = fiveTasks();
         },
         {"AI 연결 ChatGPT Plus", "주간 사용량 38%", "업무 1 다시 열기", "업무 3 다시 열기", "최근 업무", "녹음 시작"},
         {"업무 4 다시 열기", "아직 정리된 업무가 없어요"}},
        {"API route holding an old usage value, no tasks",
         [](AppState& s) {
             busyDay(s);
             s.settings.llmProvider = "openai";
             s.connection().codexUsage = CodexUsage{"plus", CodexUsage::Window{10, 18000, 0}, std::nullopt};
         },
         {"AI 연결 API", "아직 정리된 업무가 없어요", "녹음 시작"},
         {"5시간 사용량 10%"}},
        {"signed out account",
         [](AppState& s) {
             busyDay(s);
             s.tasks().taskList = {namedTask(9, "하나뿐인 업무")};
         },
         {"AI 연결 ChatGPT (연결 안 됨)", "하나뿐인 업무 다시 열기"},
         {"아직 정리된 업무가 없어요"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = previewState(nullptr, c.setup);
        TrayPanel panel(*state);
        const QStringList names = visibleNames(panel);
        for (const QString& name : c.shown) EXPECT_TRUE(names.contains(name)) << name.toStdString();
        for (const QString& name : c.hidden) EXPECT_FALSE(names.contains(name)) << name.toStdString();
    }
}

// Opened before anything read the task list, the panel reads it and says it
// is loading meanwhile, never that there are no tasks.
TEST(TrayPanel, recentTasksSayTheyAreLoadingUntilTheListIsRead) {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    DemoGraph::write(*state.database(), systemNow());
    state.phase = AppPhase::ready;
    state.status = readyStatus();
    TrayPanel panel(state);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    TrayItem::place(&panel, QRect(400, 0, 24, 24));
    EXPECT_TRUE(visibleNames(panel).contains(QStringLiteral("업무를 불러오는 중…")));
    EXPECT_FALSE(visibleNames(panel).contains(QStringLiteral("아직 정리된 업무가 없어요")));
    ASSERT_TRUE(testing::settle([&] { return state.tasks().taskListRead; }));
    ASSERT_FALSE(state.tasks().taskList.empty());
    const QStringList names = visibleNames(panel);
    EXPECT_TRUE(names.contains(QString::fromStdString(state.tasks().taskList.front().title) + QStringLiteral(" 다시 열기")));
    EXPECT_FALSE(names.contains(QStringLiteral("업무를 불러오는 중…")));
    panel.hide();
}

}  // namespace
}  // namespace tessaloom
