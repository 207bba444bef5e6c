#include "TessaloomCollectors/ScreenCapturer.hpp"

#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Platform/Paths.hpp"

#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tessaloom {

std::optional<Image> ScreenCapturer::capture(const ContextSnapshot& snapshot, const PrivacyFilter& excluding,
                                             int maxWidth) const {
    if (!excluding.mayCapture(snapshot.appBundle, snapshot.windowTitle)) return std::nullopt;
    if (!snapshot.screenWindowID) return std::nullopt;
    if (!display_->ensureConnected()) return std::nullopt;
    return display_->capture(*snapshot.screenWindowID, maxWidth);
}

std::uint64_t ScreenCapturer::differenceHash(const Image& image) {
    if (image.empty() || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) return 0;
    // Each thumbnail cell is the mean brightness of a grid of at most 16 by
    // 16 samples inside it: cheap on a large picture, steady against noise.
    std::uint32_t cells[8][9];
    for (int cy = 0; cy < 8; ++cy) {
        const int y0 = cy * image.height / 8;
        const int y1 = std::max(y0 + 1, (cy + 1) * image.height / 8);
        const int ystep = std::max(1, (y1 - y0) / 16);
        for (int cx = 0; cx < 9; ++cx) {
            const int x0 = cx * image.width / 9;
            const int x1 = std::max(x0 + 1, (cx + 1) * image.width / 9);
            const int xstep = std::max(1, (x1 - x0) / 16);
            std::uint64_t sum = 0;
            std::uint32_t count = 0;
            for (int y = y0; y < y1 && y < image.height; y += ystep) {
                const std::uint8_t* row = image.row(y);
                for (int x = x0; x < x1 && x < image.width; x += xstep) {
                    const std::uint8_t* p = row + x * 4;
                    sum += (p[0] * 29u + p[1] * 150u + p[2] * 77u) >> 8;
                    ++count;
                }
            }
            cells[cy][cx] = count ? static_cast<std::uint32_t>(sum / count) : 0;
        }
    }
    std::uint64_t hash = 0;
    for (int y = 0; y < 8; ++y) {
        std::uint64_t bits = 0;
        for (int x = 0; x < 8; ++x) bits = (bits << 1) | (cells[y][x] > cells[y][x + 1] ? 1u : 0u);
        hash = (hash << 8) | bits;
    }
    return hash;
}

bool ScreenCapturer::isSimilar(std::uint64_t a, std::uint64_t b, int maxDistance) {
    return std::popcount(a ^ b) <= maxDistance;
}

bool ScreenCapturer::saveJPEG(const Image& image, const std::filesystem::path& to, double quality) {
    if (image.empty()) return false;
    try {
        Paths::createPrivateDirectories(to.parent_path());
    } catch (const std::exception&) {
        // The write below fails on its own when the folder is really missing.
    }
    tjhandle handle = tjInitCompress();
    if (!handle) return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    const int rc = tjCompress2(handle, image.pixels.data(), image.width, static_cast<int>(image.stride()), image.height,
                               TJPF_BGRX, &jpeg, &size, TJSAMP_420, q, TJFLAG_FASTDCT);
    tjDestroy(handle);
    if (rc != 0 || !jpeg) {
        if (jpeg) tjFree(jpeg);
        return false;
    }
    // Screenshots are user data: readable by the user alone.
    bool ok = false;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(fd, jpeg + written, size - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ok = written == size && ::close(fd) == 0;
        if (written != size) ::close(fd);
    }
    tjFree(jpeg);
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(to, ec);
    }
    return ok;
}

}  // namespace tessaloom
