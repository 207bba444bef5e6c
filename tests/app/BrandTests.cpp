#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QFontInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace tessaloom;

TEST(Brand, colourTokensAreExactValues) {
    EXPECT_EQ(Brand::ink, QColor(36, 21, 15));
    EXPECT_EQ(Brand::blue, QColor(94, 151, 200));
    EXPECT_EQ(Brand::sub.red(), 170);
    EXPECT_EQ(Brand::sub.green(), 170);
    EXPECT_EQ(Brand::sub.blue(), 170);
    EXPECT_EQ(Brand::chipSelectedFill, Brand::badgeFill);
    const QColor hairline = Brand::hairline();
    EXPECT_EQ(hairline.rgb(), Brand::text.rgb());
    EXPECT_NEAR(hairline.alphaF(), 0.08, 1e-4);
}

TEST(Brand, everyPictureLoadsFromTheBuiltResourceFolder) {
    for (const QImage* image : {&Brand::wordmark(), &Brand::iconMatte(), &Brand::iconBody(), &Brand::mascot3dBody(),
                                &Brand::mascot3dEyesIdle(), &Brand::mascot3dEyesSmile(), &Brand::menubarBody(),
                                &Brand::openAIMark()})
        EXPECT_FALSE(image->isNull());
    EXPECT_EQ(&Brand::wordmark(), &Brand::wordmark()) << "a token is made once";
}

TEST(BrandFonts, registersTheSixFacesAndDrawsEachAsItself) {
    const QStringList names = BrandFonts::registerAll();
    EXPECT_EQ(names.size(), 6) << names.join(", ").toStdString();
    EXPECT_EQ(BrandFonts::registerAll(), names) << "registering again reports the same faces";
    const struct {
        const char* face;
        const char* style;
    } faces[] = {{"SUIT-Regular", "Regular"}, {"SUIT-Medium", "Medium"},   {"SUIT-SemiBold", "SemiBold"},
                 {"SUIT-Bold", "Bold"},       {"Jost-Book", "Regular"},    {"Jost-ExtraLight", "ExtraLight"}};
    for (const auto& f : faces) {
        EXPECT_TRUE(BrandFonts::available(f.face)) << f.face;
        const QFontInfo info(BrandFonts::face(f.face, 13));
        EXPECT_EQ(info.styleName().toStdString(), f.style) << f.face;
        EXPECT_EQ(info.pixelSize(), 13) << f.face;
    }
}

TEST(BrandFonts, anUnknownFaceIsTheSystemFaceAtTheSameSize) {
    EXPECT_FALSE(BrandFonts::available("SUIT-Hairline"));
    const QFont font = BrandFonts::face("SUIT-Hairline", 11);
    EXPECT_EQ(font.family(), QGuiApplication::font().family());
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::Normal) << "no synthesised weight";
}
