#include "AccessibleWindow.hpp"
#include "X11TestSupport.hpp"

#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

TEST(OCRReader, readsKoreanAndEnglishFromARenderedWindow) {
    AccessibleWindow window("ocr", "org.example.Notes", "인사");
    XClient x(TestDesktop::get().display());
    x.activate(window.xid);
    X11Display display;
    ScreenCapturer capturer(display);
    const auto image = capturer.capture({.appBundle = "org.example.Notes", .appName = "Notes", .windowTitle = "인사",
                                         .pid = window.process->pid(), .screenWindowID = window.xid},
                                        PrivacyFilter{}, 1600);
    ASSERT_TRUE(image);
    OCRReader reader;
    const std::string text = reader.recognize(*image);
    // Recognition may space Korean differently; the words must be there.
    std::string compact;
    for (char c : text)
        if (c != ' ') compact += c;
    EXPECT_NE(compact.find("안녕하세요"), std::string::npos) << text;
    EXPECT_NE(compact.find("옴브릭"), std::string::npos) << text;
    EXPECT_NE(text.find("Hello OMBRIK 2026"), std::string::npos) << text;
    EXPECT_NE(text.find('\n'), std::string::npos) << "two lines: " << text;
}

TEST(OCRReader, aPictureWithoutTextGivesNothing) {
    Image blank = Image::blank(400, 300);
    for (std::size_t i = 0; i < blank.pixels.size(); ++i) blank.pixels[i] = 0xee;
    OCRReader reader;
    EXPECT_EQ(reader.recognize(blank), "");
    EXPECT_EQ(reader.recognize(Image{}), "");
}

}  // namespace
