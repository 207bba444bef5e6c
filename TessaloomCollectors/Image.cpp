#include "TessaloomCollectors/Image.hpp"

#include <algorithm>
#include <cmath>

namespace tessaloom {

Image Image::blank(int width, int height) {
    Image image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    return image;
}

Image Image::fittedToWidth(int maxWidth) const {
    if (maxWidth <= 0 || width <= maxWidth) return *this;
    return scaledTo(maxWidth, std::max(1, static_cast<int>(std::lround(double(height) * maxWidth / width))));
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
    for (int y = top; y < bottom; ++y)
        grayscaleRow(row(y), width, gray.data() + static_cast<std::size_t>(y - top) * width);
    return gray;
}

namespace {

// The ground of a square of pixels is what most of them are: letters cover
// well under half of any square this size, unless they are far larger than a
// screen shows. A square is turned over when most of it and its eight
// neighbours lie on a dark ground, so that a lone square in the thick of
// large letters does not punch a hole in them.
constexpr int kCell = 32;

// Turns over the squares with a dark ground in rows `top` to `bottom` (one
// past the last) of a grey picture of `rows` rows whose first row lies on the
// squares' grid; the rows around them are read for the neighbours.
void turnDarkGroundsOver(std::uint8_t* gray, int width, int rows, int top, int bottom) {
    const int columns = (width + kCell - 1) / kCell;
    const int cellRows = (rows + kCell - 1) / kCell;
    std::vector<int> darkPixels(static_cast<std::size_t>(columns) * cellRows, 0);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* line = gray + static_cast<std::size_t>(y) * width;
        int* counts = darkPixels.data() + static_cast<std::size_t>(y / kCell) * columns;
        for (int c = 0; c < columns; ++c) {
            const int end = std::min(width, (c + 1) * kCell);
            int n = 0;
            for (int x = c * kCell; x < end; ++x) n += line[x] < 128;
            counts[c] += n;
        }
    }
    auto cellIsDark = [&](int r, int c) {
        const int w = std::min(width, (c + 1) * kCell) - c * kCell;
        const int h = std::min(rows, (r + 1) * kCell) - r * kCell;
        return darkPixels[static_cast<std::size_t>(r) * columns + c] * 2 > w * h;
    };
    for (int r = top / kCell; r * kCell < bottom; ++r) {
        for (int c = 0; c < columns; ++c) {
            int dark = 0, all = 0;
            for (int nr = std::max(0, r - 1); nr <= std::min(cellRows - 1, r + 1); ++nr) {
                for (int nc = std::max(0, c - 1); nc <= std::min(columns - 1, c + 1); ++nc) {
                    ++all;
                    dark += cellIsDark(nr, nc);
                }
            }
            if (dark * 2 <= all) continue;
            const int x1 = std::min(width, (c + 1) * kCell);
            for (int y = std::max(top, r * kCell); y < std::min(bottom, (r + 1) * kCell); ++y) {
                std::uint8_t* line = gray + static_cast<std::size_t>(y) * width;
                for (int x = c * kCell; x < x1; ++x) line[x] = static_cast<std::uint8_t>(255 - line[x]);
            }
        }
    }
}

}  // namespace

void Image::grayscaleRow(const std::uint8_t* pixels, int width, std::uint8_t* gray) {
    for (int x = 0; x < width; ++x)
        gray[x] = static_cast<std::uint8_t>((pixels[x * 4] * 29u + pixels[x * 4 + 1] * 150u + pixels[x * 4 + 2] * 77u) >> 8);
}

std::vector<std::uint8_t> Image::grayscaleDarkOnLight(int top, int bottom) const {
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    if (width <= 0 || bottom <= top) return {};
    // The squares lie on a grid fixed to the whole picture; the rows asked
    // for are widened by a row of squares on each side for the neighbours.
    const int from = std::max(0, (top / kCell - 1) * kCell);
    const int to = std::min(height, ((bottom + kCell - 1) / kCell + 1) * kCell);
    std::vector<std::uint8_t> gray = grayscale(from, to);
    turnDarkGroundsOver(gray.data(), width, to - from, top - from, bottom - from);
    gray.erase(gray.begin() + static_cast<std::ptrdiff_t>(bottom - from) * width, gray.end());
    gray.erase(gray.begin(), gray.begin() + static_cast<std::ptrdiff_t>(top - from) * width);
    return gray;
}

void Image::darkOnLight(std::vector<std::uint8_t>& gray, int width) {
    if (width <= 0) return;
    const int rows = static_cast<int>(gray.size() / static_cast<std::size_t>(width));
    turnDarkGroundsOver(gray.data(), width, rows, 0, rows);
}

}  // namespace tessaloom
