#include "AccessibleWindow.hpp"
#include "X11TestSupport.hpp"

#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCollectors/WindowRecognizer.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// The window brought to the front and its picture.
std::optional<Image> pictureOf(const AccessibleWindow& window, const std::string& title) {
    XClient x(TestDesktop::get().display());
    x.activate(window.xid);
    x.raise(window.xid);
    X11Display display;
    return ScreenCapturer(display).capture({.appBundle = "org.example.Notes", .appName = "Notes", .windowTitle = title,
                                            .pid = window.process->pid(), .screenWindowID = window.xid},
                                           PrivacyFilter{}, 1600);
}

TEST(OCRReader, readsKoreanAndEnglishFromARenderedWindowAlsoAfterGivingItsDataBack) {
    AccessibleWindow window("ocr", "org.example.Notes", "인사");
    const auto image = pictureOf(window, "인사");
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

    // Given back only when unused long enough, and loaded again when needed.
    EXPECT_FALSE(reader.releaseIfUnusedFor(60));
    EXPECT_TRUE(reader.loaded());
    EXPECT_TRUE(reader.releaseIfUnusedFor(0));
    EXPECT_FALSE(reader.loaded());
    EXPECT_EQ(reader.recognize(*image), text);
}

// Light letters on a dark ground are read as well as dark on light, the
// Latin names inside Korean sentences included, and so are the labels of a
// dark side bar beside a light page.
TEST(OCRReader, readsLightTextOnDarkGroundsAndLatinNamesInsideKoreanSentences) {
    const std::vector<std::string> sentences = {"renderFrame()", "함수에서오류가", "PullRequest", "README.md",
                                                "검토했습니다", "Cloud비용", "응답시간"};
    const struct {
        const char* mode;
        std::vector<std::string> labels;
    } cases[] = {
        {"dark", {}},
        {"sidebar", {"Designreview", "회의일정정리", "Releasenotes2.4"}},
    };
    OCRReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        AccessibleWindow window(c.mode, "org.example.Notes", c.mode);
        const auto image = pictureOf(window, c.mode);
        ASSERT_TRUE(image);
        const std::string text = reader.recognize(*image);
        std::string compact;
        for (char ch : text)
            if (ch != ' ') compact += ch;
        auto expected = sentences;
        expected.insert(expected.end(), c.labels.begin(), c.labels.end());
        for (const auto& words : expected) EXPECT_NE(compact.find(words), std::string::npos) << words << " in\n" << text;
    }
}

// A stop reaches the recogniser itself: a reading stopped before it began
// reads no word, and the same picture read without one reads them all.
TEST(OCRReader, aStoppedReadingReadsNoFurtherWord) {
    AccessibleWindow window("ocr", "org.example.Notes", "인사");
    const auto image = pictureOf(window, "인사");
    ASSERT_TRUE(image);
    OCRReader reader;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(reader.recognize(*image, stop.get_token()), "");
    EXPECT_NE(reader.recognize(*image).find("Hello OMBRIK 2026"), std::string::npos);
}

TEST(OCRReader, aPictureWithoutTextGivesNothing) {
    Image blank = Image::blank(400, 300);
    for (std::size_t i = 0; i < blank.pixels.size(); ++i) blank.pixels[i] = 0xee;
    OCRReader reader;
    EXPECT_EQ(reader.recognize(blank), "");
    EXPECT_EQ(reader.recognize(Image{}), "");
}

// A page too tall to read at once is read in bands cut between its lines:
// the same page three times over gives the page's lines three times over,
// none lost, split or joined, as a document and as a window. Tesseract reads
// a word partly from the rest of its picture, so a few words of a band may
// read otherwise than in the page read alone; most lines read the same.
TEST(OCRReader, aTallPageReadInBandsGivesTheLinesOfItsParts) {
    AccessibleWindow window("prose", "org.example.Notes", "page");
    const auto page = pictureOf(window, "page");
    ASSERT_TRUE(page);
    constexpr int kTimes = 3;
    Image tall = Image::blank(page->width, page->height * kTimes);
    for (int i = 0; i < kTimes; ++i) std::memcpy(tall.row(page->height * i), page->row(0), page->pixels.size());
    ASSERT_GT(tall.height, OCRReader::kTallRows);

    OCRReader reader;
    for (const auto layout : {OCRReader::Layout::document, OCRReader::Layout::screen}) {
        SCOPED_TRACE(layout == OCRReader::Layout::document ? "document" : "screen");
        const auto once = reader.recognizeLines(*page, 0, page->height, layout);
        ASSERT_FALSE(once.empty());
        const auto lines = reader.recognizeLines(tall, 0, tall.height, layout);
        ASSERT_EQ(lines.size(), once.size() * kTimes);
        std::size_t same = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& expected = once[i % once.size()];
            const int shift = page->height * static_cast<int>(i / once.size());
            EXPECT_EQ(lines[i].top, expected.top + shift) << "line " << i << ": " << lines[i].text;
            EXPECT_EQ(lines[i].bottom, expected.bottom + shift) << "line " << i << ": " << lines[i].text;
            same += lines[i].text == expected.text;
        }
        EXPECT_GE(same * 4, lines.size() * 3);
        // The same tall picture always reads the same.
        const auto again = reader.recognizeLines(tall, 0, tall.height, layout);
        ASSERT_EQ(again.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(again[i].text, lines[i].text) << "line " << i;
    }
}

// Reading a window again reads only the lines that changed, and gives the
// text a whole reading of the new picture gives.
TEST(WindowRecognizer, aChangedLineIsReadAloneAndTheTextIsThatOfAWholeReading) {
    AccessibleWindow window("prose", "org.example.Notes", "page");
    const auto first = pictureOf(window, "page");
    ASSERT_TRUE(first);
    OCRReader reader;
    WindowRecognizer windows(reader);
    const auto whole = windows.recognize(window.xid, *first);
    EXPECT_EQ(whole.rowsRecognised, first->height);
    EXPECT_NE(whole.text.find("(13)"), std::string::npos) << whole.text;

    const auto again = windows.recognize(window.xid, *first);
    EXPECT_EQ(again.rowsRecognised, 0);
    EXPECT_EQ(again.text, whole.text);
    // Another window showing the same picture has its own memory.
    EXPECT_EQ(windows.recognize(window.xid + 1, *first).rowsRecognised, first->height);

    // Of the same script, so that the line keeps its height and nothing below moves.
    window.setLine(12, "Send the final figures to the whole team today. (13)");
    const auto second = pictureOf(window, "page");
    ASSERT_TRUE(second);
    const auto partial = windows.recognize(window.xid, *second);
    EXPECT_GT(partial.rowsRecognised, 0);
    EXPECT_LT(partial.rowsRecognised, second->height / 8);
    EXPECT_NE(partial.text.find("final figures"), std::string::npos) << partial.text;
    OCRReader fresh;
    EXPECT_EQ(partial.text, WindowRecognizer(fresh).recognize(window.xid, *second).text);

    // Back to a picture read before: remembered, not read.
    const auto back = windows.recognize(window.xid, *first);
    EXPECT_EQ(back.rowsRecognised, 0);
    EXPECT_EQ(back.text, whole.text);
}

// A picture handed over is let go before it is read, and reads as one kept:
// the same text and rows, whole and in part.
TEST(WindowRecognizer, aPictureHandedOverReadsAsOneKept) {
    AccessibleWindow window("prose", "org.example.Notes", "page");
    const auto first = pictureOf(window, "page");
    ASSERT_TRUE(first);
    window.setLine(12, "Send the final figures to the whole team today. (13)");
    const auto second = pictureOf(window, "page");
    ASSERT_TRUE(second);

    OCRReader reader;
    WindowRecognizer kept(reader), handed(reader);
    for (const Image* picture : {&*first, &*second}) {
        const auto expected = kept.recognize(window.xid, *picture);
        Image copy = *picture;
        const auto got = handed.recognize(window.xid, std::move(copy));
        EXPECT_TRUE(copy.pixels.empty());
        EXPECT_EQ(got.rowsRecognised, expected.rowsRecognised);
        EXPECT_EQ(got.text, expected.text);
        // The second picture differs in one line only: read in part.
        if (picture == &*second) {
            EXPECT_LT(got.rowsRecognised, second->height / 8);
        }
    }
}

}  // namespace
