#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

// Qt WebEngine draws nothing under the offscreen platform: these tests run on
// the test program's own X server and session bus.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    tessaloom::testing::TestDesktop::get();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The engine's sandbox refuses to start as root; only tests run that way.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    tessaloom::BrandFonts::registerAll();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tessaloom::testing::failWaitsOnTheScreenThread();
    return RUN_ALL_TESTS();
}
