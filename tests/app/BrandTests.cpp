#include "TessaloomApp/Views/Brand.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(Brand, registersTheSixFacesAndDrawsEachAsItself) {
    const QStringList names = BrandFonts::registerAll();
    EXPECT_EQ(names.size(), 6) << names.join(", ").toStdString();
    for (const char* face : {"SUIT-Regular", "SUIT-Medium", "SUIT-SemiBold", "SUIT-Bold", "Jost-Book", "Jost-ExtraLight"})
        EXPECT_TRUE(BrandFonts::available(face)) << face;
}
