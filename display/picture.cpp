#include "picture.h"

#include "../gfx/gfx.h"
#include "../platform/check_platform.h"

namespace {

const uint16_t kStripeFirst = 4, kStripeStep = 32, kStripeWidth = 2;
const uint16_t kBlockAt = 8, kBlockCell = 8;  // 16 x 16 cells, one an index

uint8_t LineIndex(uint16_t line) { return uint8_t(line * 37 + 3); }  // odd: 256 lines, 256 indices
uint8_t StripeIndex(uint16_t stripe) { return uint8_t(0xC1 + stripe * 11); }

// value of from bits widened to to bits by repeating its bits below it.
uint8_t Widen(uint8_t value, uint8_t from, uint8_t to) {
    uint16_t out = 0;
    int16_t shift = int16_t(to - from);
    for (; shift > 0; shift = int16_t(shift - from)) out = uint16_t(out | value << shift);
    return uint8_t(out | value >> -shift);
}

uint8_t bitsPerPixel;

// A rectangle of picture index k: the index itself at 8 bits, else its
// colour at the depth's component widths.
void Fill(uint16_t row, uint16_t col, uint16_t width, uint16_t height, uint8_t k) {
    if (bitsPerPixel == 8) {
        GfxFillRect(row, col, width, height, k, 0, 0);
        return;
    }
    uint8_t red = uint8_t(k >> 5), green = uint8_t((k >> 2) & 7), blue = uint8_t(k & 3);
    uint8_t redBits = bitsPerPixel == 24 ? 8 : 5;
    uint8_t greenBits = bitsPerPixel == 24 ? 8 : bitsPerPixel == 16 ? 6 : 5;
    GfxFillRect(row, col, width, height, Widen(red, 3, redBits), Widen(green, 3, greenBits),
                Widen(blue, 2, redBits));
}

}  // namespace

void DrawPicture(const PictureMode& mode) {
    bitsPerPixel = mode.bitsPerPixel;
    uint16_t bytesPerPixel = uint16_t(mode.bitsPerPixel == 15 ? 2 : mode.bitsPerPixel / 8);
    uint16_t linePixels = uint16_t(mode.bytesPerLine / bytesPerPixel);
    uint16_t rest = uint16_t(mode.bytesPerLine - linePixels * bytesPerPixel);
    for (uint16_t line = 0; line < mode.lines; ++line) {
        Fill(line, 0, linePixels, 1, LineIndex(line));
        // The bytes after the last whole pixel (a 24-bit line of 2048 bytes).
        if (rest) GfxSpan8(line, linePixels, uint16_t(linePixels + rest - 1), 0);
        if (line % 64 == 0) PollBreak();
    }
    uint16_t stripe = 0;
    for (uint16_t col = kStripeFirst; col + kStripeWidth <= linePixels; col = uint16_t(col + kStripeStep)) {
        Fill(0, col, kStripeWidth, mode.lines, StripeIndex(stripe++));
    }
    if (mode.width < kBlockAt + 16 * kBlockCell || mode.height < kBlockAt + 16 * kBlockCell) return;
    for (uint16_t k = 0; k < 256; ++k) {
        Fill(uint16_t(kBlockAt + (k / 16) * kBlockCell), uint16_t(kBlockAt + (k % 16) * kBlockCell), kBlockCell,
             kBlockCell, uint8_t(k));
    }
}

void PaletteEntry(Palette palette, uint8_t index, uint8_t bits, uint8_t rgb[3]) {
    uint8_t k = index;
    switch (palette) {
        case Palette::kIndexColours:
            rgb[0] = Widen(uint8_t(k >> 5), 3, bits);
            rgb[1] = Widen(uint8_t((k >> 2) & 7), 3, bits);
            rgb[2] = Widen(uint8_t(k & 3), 2, bits);
            return;
        case Palette::kVbe:  // every bit of 8 used, so that a DAC kept at 6 shows
            rgb[0] = k, rgb[1] = uint8_t(255 - k), rgb[2] = uint8_t(k * 4 + 3);
            break;
        case Palette::kPorts:
            rgb[0] = uint8_t(255 - k), rgb[1] = uint8_t(k * 8 + k / 32), rgb[2] = k;
            break;
    }
    if (bits < 8) {
        for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(rgb[c] >> (8 - bits));
    }
}
