// A program that cannot load its web module: the screens that would show a
// page say so, and the rest of the window goes on working. This test program
// links no web module and finds none beside it.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::settle;

const QString kNotice = QStringLiteral("웹 화면 모듈을 불러오지 못해 이 화면을 보여 드릴 수 없어요");

bool showsNotice(const QWidget& widget) {
    for (const auto* label : widget.findChildren<QLabel*>())
        if (label->text() == kNotice && label->isVisibleTo(&widget)) return true;
    return false;
}

// A program installed in <prefix>/bin (a share/ombrik folder beside it) finds
// the module under <prefix>; any other, in its own folder.
TEST(WebModule, isLookedForBesideTheProgramOrUnderItsInstallPrefix) {
    testing::TempDir dir;
    fs::create_directories(dir / "usr/share/ombrik");
    fs::create_directories(dir / "usr/bin");
    fs::create_directories(dir / "build/bin");
    const fs::path installed = WebModule::path((dir / "usr/bin/ombrik").string());
    EXPECT_EQ(installed.filename(), "libombrik-web.so");
    EXPECT_EQ(installed.parent_path().filename(), "ombrik");
    EXPECT_EQ(installed.lexically_relative(dir / "usr").begin()->string().rfind("lib", 0), 0u) << installed;
    // A build folder named bin with no resources beside it is no install.
    EXPECT_EQ(WebModule::path((dir / "build/bin/ombrik").string()), (dir / "build/bin/libombrik-web.so").string());
    EXPECT_EQ(WebModule::path("/work/build/TessaloomApp/ombrik"), "/work/build/TessaloomApp/libombrik-web.so");
}

TEST(WebModule, withoutItTheGraphTabSaysSoAndTheOtherTabsStillWork) {
    ASSERT_EQ(WebModule::factory(), nullptr);
    ASSERT_TRUE(WebModule::error().has_value());
    EXPECT_NE(WebModule::error()->find("libombrik-web.so"), std::string::npos) << *WebModule::error();

    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    state.bootstrapped = true;
    state.phase = AppPhase::ready;
    state.selectedTab = MainTab::graph;
    MainWindow window(state);
    emit state.changed();
    window.show();
    ASSERT_TRUE(settle([&] { return window.graphView() != nullptr; }, 30000));
    EXPECT_TRUE(showsNotice(*window.graphView()));

    state.selectTab(MainTab::settings);
    emit state.changed();
    settle([] { return false; }, 100);
    EXPECT_FALSE(window.graphView()->isVisible());
    window.close();
}

TEST(WebModule, withoutItAResultSheetSaysSoAndCloses) {
    QWidget parent;
    std::unique_ptr<QDialog> sheet(WebModule::artifactPreview(ChatArtifact("메모", "txt", "본문"), &parent));
    EXPECT_EQ(sheet->accessibleName(), QStringLiteral("메모"));
    sheet->open();
    EXPECT_TRUE(showsNotice(*sheet));
    QAbstractButton* close = nullptr;
    for (auto* b : sheet->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("닫기")) close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tessaloom
