// Compares a DOSBox screen capture with the host build's snapshot of the
// same stage, pixel for pixel, after cutting each 8-bit component of both to
// the width the mode stores (5-5-5, 5-6-5, or 6-6-6 for an 8-bit mode through
// a 6-bit DAC): the two sides may widen the stored bits to 8 differently.
// DOSBox captures some modes (320x400,
// 320x480) at twice their width: a capture that is a whole multiple of the
// snapshot in each direction is compared block by block, and a block whose
// pixels are not all alike counts as differing.
//
//   capture_compare BITS EXPECTED.png ACTUAL.png
//
// Prints one line with the counts; exit status 0 when all pixels agree, 1
// when some differ or the sizes do, 2 on bad use or an unreadable file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/png_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: capture_compare BITS EXPECTED.png ACTUAL.png\n");
        return 2;
    }
    int bits = std::atoi(argv[1]);
    int widths[3];
    if (bits == 15) {
        widths[0] = widths[1] = widths[2] = 5;
    } else if (bits == 16) {
        widths[0] = 5, widths[1] = 6, widths[2] = 5;
    } else if (bits == 18) {  // an 8-bit mode through a 6-bit DAC
        widths[0] = widths[1] = widths[2] = 6;
    } else if (bits == 24 || bits == 32) {
        widths[0] = widths[1] = widths[2] = 8;
    } else {
        std::fprintf(stderr, "capture_compare: BITS is 15, 16, 18, 24 or 32, not %s\n", argv[1]);
        return 2;
    }

    RgbImage expected, actual;
    std::string error;
    if (!ReadPng(argv[2], expected, error) || !ReadPng(argv[3], actual, error)) {
        std::fprintf(stderr, "capture_compare: %s\n", error.c_str());
        return 2;
    }
    int scaleX = expected.width > 0 ? actual.width / expected.width : 0;
    int scaleY = expected.height > 0 ? actual.height / expected.height : 0;
    if (scaleX == 0 || scaleY == 0 || actual.width != scaleX * expected.width ||
        actual.height != scaleY * expected.height) {
        std::printf("size differs: expected %dx%d, captured %dx%d\n", expected.width, expected.height,
                    actual.width, actual.height);
        return 1;
    }

    auto reduced = [&](const RgbImage& image, int x, int y, int c) {
        return image.rgb[(size_t(y) * image.width + x) * 3 + c] >> (8 - widths[c]);
    };
    // The pixel (x, y) of the capture's block, or -1 when the block's pixels differ.
    auto captured = [&](int x, int y, int c) {
        int value = reduced(actual, x * scaleX, y * scaleY, c);
        for (int dy = 0; dy < scaleY; ++dy) {
            for (int dx = 0; dx < scaleX; ++dx) {
                if (reduced(actual, x * scaleX + dx, y * scaleY + dy, c) != value) return -1;
            }
        }
        return value;
    };

    long differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                if (reduced(expected, x, y, c) != captured(x, y, c)) {
                    if (differing == 0) firstX = x, firstY = y;
                    ++differing;
                    break;
                }
            }
        }
    }
    long pixels = long(expected.width) * expected.height;
    std::printf("%dx%d", expected.width, expected.height);
    if (scaleX != 1 || scaleY != 1) std::printf(" (captured %dx%d)", actual.width, actual.height);
    std::printf(": %ld pixels compared, %ld differ", pixels, differing);
    if (differing != 0) {
        size_t at = (size_t(firstY) * expected.width + firstX) * 3;
        size_t atCaptured = (size_t(firstY) * scaleY * actual.width + size_t(firstX) * scaleX) * 3;
        std::printf(", first at column %d row %d: expected %02x%02x%02x, captured %02x%02x%02x", firstX,
                    firstY, expected.rgb[at], expected.rgb[at + 1], expected.rgb[at + 2],
                    actual.rgb[atCaptured], actual.rgb[atCaptured + 1], actual.rgb[atCaptured + 2]);
    }
    std::printf("\n");
    return differing == 0 ? 0 : 1;
}
