// The drawing stages for each direct-colour depth.
#include "../gfx/gfx.h"
#include "mode_info.h"
#include "patterns.h"

namespace {

struct Colour {
    uint8_t red, green, blue;
};

struct DepthColours {
    uint8_t bitsPerPixel;
    uint8_t level;  // the largest component value the patterns use
    Colour fill, firstDiagonal, secondDiagonal;
};

const DepthColours kDepths[] = {
    {15, 31, {0, 20, 20}, {31, 20, 31}, {20, 31, 20}},
    {16, 31, {25, 0, 20}, {10, 50, 10}, {0, 0, 0}},
    {24, 255, {50, 100, 70}, {150, 200, 150}, {200, 150, 200}},
};

void DrawDepth(const DepthColours& depth, uint16_t modeNumber) {
    uint16_t width = modeInfo.XResolution;
    uint16_t height = modeInfo.YResolution;
    uint8_t level = depth.level;
    RandomScatter(level);

    const Colour& fill = depth.fill;
    GfxFillRect(0, 0, width, height, fill.red, fill.green, fill.blue);
    // The diagonals end on row YResolution, and the second starts on column
    // XResolution of row 0, which without line padding is the first pixel of
    // row 1: those points are left out, and no window past the visible page
    // is addressed.
    const Colour& first = depth.firstDiagonal;
    GfxLineOnScreen(0, 0, height, width, height, width, first.red, first.green, first.blue);
    const Colour& second = depth.secondDiagonal;
    GfxLineOnScreen(0, width, height, 0, height, width, second.red, second.green, second.blue);

    BandPattern(level, modeNumber);
}

}  // namespace

void RunDepthSequence(uint16_t modeNumber) {
    // Any other depth (32 bits, say) draws nothing.
    for (const DepthColours& depth : kDepths) {
        if (modeInfo.BitsPerPixel == depth.bitsPerPixel) {
            DrawDepth(depth, modeNumber);
            return;
        }
    }
}
