#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

// Widgets are drawn offscreen; the brand faces are registered before the
// application object exists, as the program entry does.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The desktop settings the tests read and write stay in the process: the
    // machine's own never decide a test, and a store GSettings would make in
    // the folder of the test that first asks would go with that folder.
    qputenv("GSETTINGS_BACKEND", "memory");
    ::testing::InitGoogleTest(&argc, argv);
    // Chromium refuses its sandbox to root; the tests run as root in CI.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    tessaloom::BrandFonts::registerAll();
    QApplication app(argc, argv);
    tessaloom::testing::failWaitsOnTheScreenThread();
    return RUN_ALL_TESTS();
}
