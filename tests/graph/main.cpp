#include "TessaloomApp/Views/Graph/GraphWebView.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

// Qt WebEngine draws only on a real display: the program's own X server is
// up before the application object exists.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tessaloom::testing::TestDesktop::get();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Chromium refuses its sandbox to root; the tests run as root in CI.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    tessaloom::BrandFonts::registerAll();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    tessaloom::GraphWebView::registerScheme();
    QApplication app(argc, argv);
    tessaloom::testing::failWaitsOnTheScreenThread();
    return RUN_ALL_TESTS();
}
