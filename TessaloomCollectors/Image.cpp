#include "TessaloomCollectors/Image.hpp"

#include <algorithm>

namespace tessaloom {

Image Image::blank(int width, int height) {
    Image image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    return image;
}

Image Image::scaledTo(int targetWidth, int targetHeight) const {
    if (empty() || targetWidth <= 0 || targetHeight <= 0) return Image{};
    if (targetWidth >= width && targetHeight >= height) return *this;
    targetWidth = std::min(targetWidth, width);
    targetHeight = std::min(targetHeight, height);
    Image out = blank(targetWidth, targetHeight);
    // Each output pixel averages the block of source pixels it covers; the
    // column bounds are computed once for all rows.
    std::vector<int> x0(targetWidth), x1(targetWidth);
    for (int x = 0; x < targetWidth; ++x) {
        x0[x] = static_cast<int>(static_cast<long long>(x) * width / targetWidth);
        x1[x] = std::max(x0[x] + 1, static_cast<int>(static_cast<long long>(x + 1) * width / targetWidth));
    }
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < targetHeight; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * height / targetHeight);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * height / targetHeight));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) {
            const std::uint8_t* src = row(sy);
            for (int sx = 0; sx < width; ++sx) {
                sums[sx * 3] += src[sx * 4];
                sums[sx * 3 + 1] += src[sx * 4 + 1];
                sums[sx * 3 + 2] += src[sx * 4 + 2];
            }
        }
        std::uint8_t* dst = out.row(y);
        const int rows = y1 - y0;
        for (int x = 0; x < targetWidth; ++x) {
            std::uint32_t b = 0, g = 0, r = 0;
            for (int sx = x0[x]; sx < x1[x]; ++sx) {
                b += sums[sx * 3];
                g += sums[sx * 3 + 1];
                r += sums[sx * 3 + 2];
            }
            const std::uint32_t n = static_cast<std::uint32_t>(rows * (x1[x] - x0[x]));
            dst[x * 4] = static_cast<std::uint8_t>(b / n);
            dst[x * 4 + 1] = static_cast<std::uint8_t>(g / n);
            dst[x * 4 + 2] = static_cast<std::uint8_t>(r / n);
            dst[x * 4 + 3] = 0xff;
        }
    }
    return out;
}

std::vector<std::uint8_t> Image::grayscale() const { return grayscale(0, height); }

std::vector<std::uint8_t> Image::grayscale(int top, int bottom) const {
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    if (width <= 0 || bottom <= top) return {};
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * static_cast<std::size_t>(bottom - top));
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* src = row(y);
        std::uint8_t* dst = gray.data() + static_cast<std::size_t>(y - top) * width;
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<std::uint8_t>((src[x * 4] * 29u + src[x * 4 + 1] * 150u + src[x * 4 + 2] * 77u) >> 8);
    }
    return gray;
}

}  // namespace tessaloom
