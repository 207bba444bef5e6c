#pragma once
#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCollectors/Image.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessaloom {

class X11Display;

// The image side of the collectors: a picture of the one window a snapshot
// names, its difference hash, and its JPEG file.
class ScreenCapturer {
public:
    explicit ScreenCapturer(X11Display& display) : display_(&display) {}

    // The snapshot's window, scaled to at most maxWidth pixels wide (never
    // enlarged); nothing when the filter refuses the window, the display is
    // unreachable, or the window is no longer there.
    std::optional<Image> capture(const ContextSnapshot& snapshot, const PrivacyFilter& excluding, int maxWidth) const;

    // 64 bits from a 9 by 8 grey thumbnail: bit set where a pixel is brighter
    // than its right neighbour, the top row's first comparison as bit 63.
    static std::uint64_t differenceHash(const Image& image);
    static bool isSimilar(std::uint64_t a, std::uint64_t b, int maxDistance);

    // Writes the picture as a JPEG (quality 0 to 1), creating the folder;
    // true when the whole file was written.
    static bool saveJPEG(const Image& image, const std::filesystem::path& to, double quality);

private:
    X11Display* display_;
};

}  // namespace tessaloom
