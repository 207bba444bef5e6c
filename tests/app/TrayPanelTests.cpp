#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomCore/Models/MenuBarModel.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QAbstractButton>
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
        {"signed out", [](AppState& s) { s.phase = AppPhase::login; }, "연결 안 됨", {"AI 연결하기", "종료"}, {"지금 정리"}},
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
             s.fileSuggestions = pendingFiles(2);
         },
         "기록 중", {"파일 정리 제안 2"}, {"권한이 빠져 있어 일부만 기록해요"}},
        {"paused and recording",
         [](AppState& s) {
             pausedDay(s);
             s.activeRecording = ActiveRecording{1, 1};
         },
         "녹음 중", {"다시 시작", "끝내기"}, {"녹음 시작"}},
        {"organizing", [](AppState& s) { busyDay(s); s.batchRunning = true; }, "기록 중", {"정리하는 중…"}, {"지금 정리"}},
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

TEST(TrayPanel, theFileAlertOpensTheFilesOfTheRecordsTab) {
    auto state = previewState(nullptr, [](AppState& s) {
        busyDay(s);
        s.fileSuggestions = pendingFiles(1);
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

}  // namespace
}  // namespace tessaloom
