#pragma once
#include "TessaloomCollectors/Image.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace tessaloom {

// Text recognition on the device: Korean, then English. The language data is
// loaded at the first recognition and kept; one recognition runs at a time.
// A recognition blocks its caller for its whole length (a second or more on a
// large window), so the collectors run it on a worker of its own.
class OCRReader {
public:
    OCRReader();
    ~OCRReader();
    OCRReader(const OCRReader&) = delete;
    OCRReader& operator=(const OCRReader&) = delete;

    // The recognised lines, joined with line feeds; empty when nothing was
    // recognised or recognition is not available.
    std::string recognize(const Image& image);

private:
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool failed_ = false;
};

}  // namespace tessaloom
