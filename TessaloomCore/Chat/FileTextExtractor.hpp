#pragma once
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>

// Plain text out of the documents the user adds to the library, for search
// and reading, with a short Korean note on what was kept.
namespace tessaloom::FileTextExtractor {

// Text recognition of an image file (Korean, then English), which ends
// early on `stop`. The collectors own the recognizer; the app hands it in,
// so core stays free of them.
using ImageReader = std::function<std::string(const std::filesystem::path& image, std::stop_token stop)>;

struct Readers {
    ImageReader recognizeText;  // unset: images cannot be read
};

// (text, note). Throws ChatToolError for archives it cannot read or that
// expand too far and for work past the time limit of one extraction,
// CancellationError on `stop`, and the readers' own errors; every failure
// describes itself in Korean.
std::pair<std::string, std::string> read(const std::filesystem::path& file, const Readers& readers = {},
                                         std::stop_token stop = {});

}  // namespace tessaloom::FileTextExtractor
