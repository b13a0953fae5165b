// Turns an xwd dump of the dctest window into the virtual screen it shows:
// checks that every pixel of the screen is a uniform square of one whole
// factor, and writes one pixel per square as a PNG.
//
//   window_shot SHOT.xwd OUT.png WIDTH HEIGHT
//
// Prints the factor and how many colours the screen has (1: a blank screen).
// Exit status 0 when written, 1 when the window is not WIDTH x HEIGHT times
// one whole factor or a square is not uniform, 2 when SHOT cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "tools/png_file.h"

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The top 8 bits of the field that mask selects.
uint8_t Component(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) mask >>= 1, ++shift;
    int bits = 0;
    while (mask & 1) mask >>= 1, ++bits;
    uint32_t value = (pixel >> shift) & ((1u << bits) - 1);
    return uint8_t(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

// A TrueColor ZPixmap of 24 or 32 bits per pixel, as xwd writes a 24-bit
// display.
bool ReadXwd(const std::string& path, RgbImage& image, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (b.size() < 100) {
        error = "not an xwd file";
        return false;
    }
    auto field = [&](int n) { return Be32(&b[size_t(n) * 4]); };
    uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
    uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    uint32_t masks[3] = {field(14), field(15), field(16)}, colours = field(19);
    if (field(1) != 7 || format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        error = "not a 24 or 32-bit ZPixmap xwd file";
        return false;
    }
    size_t at = size_t(headerSize) + size_t(colours) * 12;
    if (at + size_t(bytesPerLine) * height > b.size()) {
        error = "xwd file ends early";
        return false;
    }
    image.width = int(width), image.height = int(height);
    image.rgb.resize(size_t(width) * height * 3);
    uint32_t bytes = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &b[at + size_t(y) * bytesPerLine + size_t(x) * bytes];
            uint32_t pixel = 0;
            for (uint32_t i = 0; i < bytes; ++i) {
                pixel |= uint32_t(p[i]) << (8 * (byteOrder == 0 ? i : bytes - 1 - i));
            }
            for (int c = 0; c < 3; ++c) image.rgb[(size_t(y) * width + x) * 3 + c] = Component(pixel, masks[c]);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: window_shot SHOT.xwd OUT.png WIDTH HEIGHT\n", stderr);
        return 2;
    }
    RgbImage shot;
    std::string error;
    if (!ReadXwd(argv[1], shot, error)) {
        std::fprintf(stderr, "window_shot: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    int scale = width > 0 ? shot.width / width : 0;
    if (scale < 1 || shot.width != width * scale || shot.height != height * scale) {
        std::fprintf(stderr, "window_shot: window %dx%d is not %dx%d at one whole factor\n", shot.width,
                     shot.height, width, height);
        return 1;
    }
    RgbImage screen;
    screen.width = width, screen.height = height;
    screen.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = &shot.rgb[(size_t(y) * shot.width + x) * 3];
            uint8_t* out = &screen.rgb[(size_t(y / scale) * width + x / scale) * 3];
            if (y % scale == 0 && x % scale == 0) {
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
            } else if (out[0] != p[0] || out[1] != p[1] || out[2] != p[2]) {
                std::fprintf(stderr, "window_shot: the square of screen pixel row %d, column %d is not uniform\n",
                             y / scale, x / scale);
                return 1;
            }
        }
    }
    if (!WritePng(argv[2], screen)) {
        std::fprintf(stderr, "window_shot: cannot write %s\n", argv[2]);
        return 2;
    }
    std::set<uint32_t> colours;
    for (size_t i = 0; i < screen.rgb.size(); i += 3) {
        colours.insert(uint32_t(screen.rgb[i]) << 16 | uint32_t(screen.rgb[i + 1]) << 8 | screen.rgb[i + 2]);
    }
    std::printf("%dx%d at factor %d, %zu colours\n", width, height, scale, colours.size());
    return 0;
}
