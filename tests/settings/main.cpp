#include "TessaloomApp/Views/Brand.hpp"

#include <QApplication>
#include <gtest/gtest.h>

// The screens draw offscreen; the collectors behind them watch the test's
// own X server, which each test names.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    tessaloom::BrandFonts::registerAll();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
