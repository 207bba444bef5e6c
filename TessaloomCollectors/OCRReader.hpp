#pragma once
#include "TessaloomCollectors/Image.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace tessaloom {

// Text recognition on the device: Korean, then English. The language data is
// loaded at the first recognition and kept until `release`; one recognition
// runs at a time. A recognition blocks its caller for its whole length (a
// second or more on a large window), so the collectors run it on a worker of
// its own.
class OCRReader {
public:
    // One recognised line and the box of the picture it covers.
    struct Line {
        int left = 0, top = 0;
        int right = 0, bottom = 0;  // one past the last column and row
        std::string text;
    };

    OCRReader();
    ~OCRReader();
    OCRReader(const OCRReader&) = delete;
    OCRReader& operator=(const OCRReader&) = delete;

    // How a picture is divided into lines before they are read.
    enum class Layout {
        // A window on the screen: blocks found anywhere, in any arrangement.
        screen,
        // A picture of a document (a memo, a table, a page): one column of
        // lines of varying sizes, each read across its whole width. The
        // automatic division loses lines of large, sparse text and breaks
        // tables into fragments there.
        document,
    };

    // The recognised lines of a picture of a document, joined with line
    // feeds; empty when nothing was recognised or recognition is not
    // available. A stop ends the reading before its next word, with what was
    // read by then.
    std::string recognize(const Image& image, std::stop_token stop = {});
    // The lines recognised in rows top to bottom (one past the last) of the
    // picture, in reading order, with their rows in the whole picture. More
    // than kTallRows rows are read in bands of about kBandRows, each cut in a
    // gap between lines: the recogniser's memory and time grow faster than
    // the rows it is given, and a tall page read at once holds about twice
    // the memory of its bands and takes up to twice their time. Side-by-side
    // columns of such a picture come band by band.
    std::vector<Line> recognizeLines(const Image& image, int top, int bottom, Layout layout = Layout::screen,
                                     std::stop_token stop = {});
    // The same for rows already turned grey by
    // `image.grayscaleDarkOnLight(top, bottom)`, `top` being where they start
    // in the whole picture: the caller may let the picture go first.
    std::vector<Line> recognizeGrayLines(const std::vector<std::uint8_t>& gray, int width, int top,
                                         Layout layout = Layout::screen, std::stop_token stop = {});
    // Hands the heap pages freed by readings (or by releasing the recogniser)
    // back to the system; once per picture read, after all its lines.
    static void giveBackMemory();
    // Gives the recogniser and its language data back to the system; the
    // next recognition loads them again.
    void release();
    // The same when nothing was recognised for the given seconds; true when
    // it was given back.
    bool releaseIfUnusedFor(double seconds);
    bool loaded() const;

    static constexpr int kTallRows = 1200;
    static constexpr int kBandRows = 800;

    // Where the bands of a grey picture of the given width end (one past
    // their last rows, the last the picture's height).
    static std::vector<int> bandEnds(const std::vector<std::uint8_t>& gray, int width);

private:
    void releaseLocked();
    void readBand(const std::uint8_t* gray, int width, int rows, int offset, std::vector<Line>& out,
                  const std::stop_token& stop);

    mutable std::mutex mutex_;
    double lastUse_ = 0;  // steady-clock seconds
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool failed_ = false;
};

}  // namespace tessaloom
