#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "png_file.h"

namespace {

const char kUsage[] = "Usage: dctest compare CAPTURE.png REFERENCE.png --depth 15|16|24 [--diff FILE]\n";
const int kListed = 10;        // differing pixels printed one by one
const int kRingedMost = 256;   // up to this many differing pixels get a ring in the diff image

struct Widths {
    int red, green, blue;
};

bool WidthsOf(const std::string& depth, Widths& widths) {
    if (depth == "15") widths = {5, 5, 5};
    else if (depth == "16") widths = {5, 6, 5};
    else if (depth == "24") widths = {8, 8, 8};
    else return false;
    return true;
}

// A pixel of one picture, or none where the picture does not reach.
struct Pixel {
    bool present;
    const uint8_t* rgb;
};

Pixel PixelAt(const RgbImage& image, int row, int col) {
    if (row >= image.height || col >= image.width) return {false, nullptr};
    return {true, &image.rgb[(size_t(row) * image.width + col) * 3]};
}

// The colour as the mode stores it: each component cut to its top bits.
uint32_t Reduced(const uint8_t* rgb, const Widths& w) {
    return uint32_t(rgb[0] >> (8 - w.red)) << 16 | uint32_t(rgb[1] >> (8 - w.green)) << 8 |
           uint32_t(rgb[2] >> (8 - w.blue));
}

std::string Describe(const Pixel& pixel, const Widths& w) {
    if (!pixel.present) return "none";
    uint32_t r = Reduced(pixel.rgb, w);
    char text[64];
    std::snprintf(text, sizeof text, "#%02x%02x%02x (%u,%u,%u)", pixel.rgb[0], pixel.rgb[1],
                  pixel.rgb[2], unsigned(r >> 16), unsigned((r >> 8) & 0xFF), unsigned(r & 0xFF));
    return text;
}

void Put(RgbImage& image, int row, int col, uint8_t r, uint8_t g, uint8_t b) {
    if (row < 0 || col < 0 || row >= image.height || col >= image.width) return;
    uint8_t* out = &image.rgb[(size_t(row) * image.width + col) * 3];
    out[0] = r, out[1] = g, out[2] = b;
}

}  // namespace

int RunCompare(int argc, const char* const* argv) {
    std::string paths[2], depth, diffPath;
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--depth" || arg == "--diff") && i + 1 < argc) {
            (arg == "--depth" ? depth : diffPath) = argv[++i];
        } else if (arg.compare(0, 2, "--") != 0 && pathCount < 2) {
            paths[pathCount++] = arg;
        } else {
            std::fprintf(stderr, "dctest compare: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    Widths widths;
    if (pathCount != 2 || !WidthsOf(depth, widths)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    RgbImage capture, reference;
    std::string error;
    if (!ReadPng(paths[0], capture, error) || !ReadPng(paths[1], reference, error)) {
        std::fprintf(stderr, "dctest compare: cannot read %s\n", error.c_str());
        return 2;
    }

    // Pixels outside one of the pictures count as differing.
    RgbImage diff;
    diff.width = std::max(capture.width, reference.width);
    diff.height = std::max(capture.height, reference.height);
    diff.rgb.assign(size_t(diff.width) * diff.height * 3, 0);
    std::vector<bool> differs(size_t(diff.width) * diff.height, false);
    uint64_t differing = 0;
    std::string listed;
    for (int row = 0; row < diff.height; ++row) {
        for (int col = 0; col < diff.width; ++col) {
            Pixel a = PixelAt(capture, row, col), b = PixelAt(reference, row, col);
            if (a.present && b.present && Reduced(a.rgb, widths) == Reduced(b.rgb, widths)) {
                Put(diff, row, col, uint8_t(b.rgb[0] / 4), uint8_t(b.rgb[1] / 4), uint8_t(b.rgb[2] / 4));
                continue;
            }
            differs[size_t(row) * diff.width + col] = true;
            if (++differing <= kListed) {
                listed += "  row " + std::to_string(row) + ", column " + std::to_string(col) +
                          ": capture " + Describe(a, widths) + ", reference " + Describe(b, widths) + "\n";
            }
        }
    }

    if (capture.width != reference.width || capture.height != reference.height) {
        std::printf("sizes differ: capture %dx%d, reference %dx%d\n", capture.width, capture.height,
                    reference.width, reference.height);
    }
    std::printf("%llu of %llu pixels differ at %s bits per pixel\n", (unsigned long long)differing,
                (unsigned long long)differs.size(), depth.c_str());
    std::fputs(listed.c_str(), stdout);
    if (differing > kListed) std::printf("  ... and %llu more\n", (unsigned long long)(differing - kListed));

    if (!diffPath.empty()) {
        // Differing pixels in magenta; when there are few, each also gets a
        // yellow ring so that a single one is found at a glance.
        for (int pass = differing <= kRingedMost ? 0 : 1; pass < 2; ++pass) {
            for (int row = 0; row < diff.height; ++row) {
                for (int col = 0; col < diff.width; ++col) {
                    if (!differs[size_t(row) * diff.width + col]) continue;
                    if (pass == 1) {
                        Put(diff, row, col, 255, 0, 255);
                        continue;
                    }
                    for (int d = -4; d <= 4; ++d) {
                        Put(diff, row - 4, col + d, 255, 255, 0);
                        Put(diff, row + 4, col + d, 255, 255, 0);
                        Put(diff, row + d, col - 4, 255, 255, 0);
                        Put(diff, row + d, col + 4, 255, 255, 0);
                    }
                }
            }
        }
        if (!WritePng(diffPath, diff)) {
            std::fprintf(stderr, "dctest compare: cannot write %s\n", diffPath.c_str());
            return 2;
        }
    }
    return differing == 0 ? 0 : 1;
}
