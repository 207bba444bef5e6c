#include "TessaloomApp/Views/Calendar/CalendarWebView.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "calendar/CalendarTestDesktop.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QApplication>
#include <gtest/gtest.h>

// Every calendar test shares one desktop: an X server for the web calendar
// and a session bus on which Evolution Data Server is activated, with its
// files (and the client's cache) in a home of the test's own. GIO keeps its
// session bus for the life of the process, so there is one bus per program.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    tessaloom::testing::CalendarTestDesktop::get();
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    tessaloom::BrandFonts::registerAll();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    tessaloom::CalendarWebView::registerScheme();
    QApplication app(argc, argv);
    tessaloom::testing::failWaitsOnTheScreenThread();
    return RUN_ALL_TESTS();
}
