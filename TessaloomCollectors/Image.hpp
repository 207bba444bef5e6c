#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaloom {

// A captured picture: 32 bits a pixel in the X server's little-endian order,
// blue, green, red and one unused byte, rows top to bottom without padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    bool empty() const { return width <= 0 || height <= 0; }
    std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }

    // A picture of the given size, every pixel black.
    static Image blank(int width, int height);
    // The picture scaled down by area averaging to at most the given size;
    // a picture already that small is returned unchanged.
    Image scaledTo(int targetWidth, int targetHeight) const;
    // The picture scaled down, keeping its shape, to at most `maxWidth`
    // wide; unchanged when it fits or no width is given.
    Image fittedToWidth(int maxWidth) const;
    // One byte of brightness a pixel, for text recognition.
    std::vector<std::uint8_t> grayscale() const;
    // The same for rows top to bottom (one past the last) only.
    std::vector<std::uint8_t> grayscale(int top, int bottom) const;
    // The brightness of rows top to bottom with every area whose ground is
    // dark turned over, so that text reads dark on light everywhere: a dark
    // theme, a dark side bar beside a light page. Each area is judged the
    // same whichever rows are asked for.
    std::vector<std::uint8_t> grayscaleDarkOnLight(int top, int bottom) const;

    // One row of pixels laid out as above to one byte of brightness each, as
    // grayscale() reads them: for pictures read straight to grey, a few rows
    // at a time, that are never held whole in colour.
    static void grayscaleRow(const std::uint8_t* pixels, int width, std::uint8_t* gray);
    // A whole grey picture of that kind turned dark on light in place, as
    // grayscaleDarkOnLight() turns a picture's rows.
    static void darkOnLight(std::vector<std::uint8_t>& gray, int width);
};

}  // namespace tessaloom
