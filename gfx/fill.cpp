// Rectangle fills and one-byte spans. Each row is split at the window ends it
// crosses before anything is stored, so the store loops test no window.
#include "../platform/window.h"
#include "internal.h"

// pixels pixels of one colour from offset on, all inside the shown window.
static void StorePixels(uint16_t offset, uint16_t pixels, const PixelBytes& pixel) {
    uint16_t segment = gfxState.winSegment;
    uint16_t step = gfxState.bytesPerPixel;
    if (step == 2) {  // 15/16 bits: one block store of the pixel's word
        WindowFillWord(segment, offset, uint16_t(pixel.bytes), uint32_t(pixels) * 2);
    } else if (step == 3) {
        WindowFill3(segment, offset, pixel.bytes, uint32_t(pixels) * 3);
    } else {
        for (uint16_t i = 0; i < pixels; ++i) {
            GfxWritePixel(offset, pixel);
            offset = uint16_t(offset + step);
        }
    }
}

// One row of width pixels from pos on; pos ends on the byte after the row. A
// 24-bit pixel that straddles a window end gets its bytes in both windows, and
// the row goes on right after it in the next window: that costs no window move
// beyond the one the window end needs anyway.
static void FillRowPixels(WindowPos& pos, uint32_t width, const PixelBytes& pixel) {
    const GfxState& s = gfxState;
    uint32_t left = width;
    for (;;) {
        uint32_t room = uint32_t(s.winMask - pos.offset) + 1;  // bytes up to the window end
        uint32_t rowBytes = left * s.bytesPerPixel;
        if (rowBytes < room) {
            StorePixels(pos.offset, uint16_t(left), pixel);
            pos.offset = uint16_t(pos.offset + rowBytes);
            return;
        }
        uint16_t whole = uint16_t(room / s.bytesPerPixel);  // pixels before the window end
        StorePixels(pos.offset, whole, pixel);
        left -= whole;
        uint16_t split = uint16_t(room - uint32_t(whole) * s.bytesPerPixel);
        if (split == 0) {
            GfxNextWindow(pos);
            if (left == 0) return;
            continue;
        }
        // The next pixel begins split bytes before the window end.
        pos.offset = uint16_t(s.winMask - (split - 1));
        GfxWritePixelAcross(pos, pixel);
        pos.window = uint16_t(pos.window + 1);
        GfxSetWindow(pos.window);  // already shown unless the stored bytes all fitted
        pos.offset = uint16_t(s.bytesPerPixel - split);
        if (--left == 0) return;
    }
}

void GfxFillRect(uint16_t row, uint16_t col, uint16_t width, uint16_t height,
                 uint16_t red, uint16_t green, uint16_t blue) {
    const GfxState& s = gfxState;
    if (!gfxModeServed || int16_t(width) <= 0 || int16_t(height) <= 0) return;
    if (s.bytesPerPixel == 0) return;  // below 8 bits a pixel has no bytes of its own

    WindowPos pos = GfxAddress(row, col);
    uint16_t rowBytes = uint16_t(width * s.bytesPerPixel);
    uint16_t rowSkip = uint16_t(s.bytesPerLine - rowBytes);  // needs rowBytes <= bytesPerLine
    // Rows without a gap between them (a full-width fill) are one run: the
    // same stores and window moves, walked once.
    uint32_t runs = height, runPixels = width;
    if (uint32_t(width) * s.bytesPerPixel == s.bytesPerLine) {
        runs = 1;
        runPixels = uint32_t(width) * height;
    }

    if (s.bitsPerPixel == 8) {
        uint8_t index = uint8_t(red);
        uint16_t segment = s.winSegment;
        for (uint32_t runsLeft = runs;;) {
            GfxWalkRun(pos, runPixels - 1, true, [&](uint16_t offset, uint32_t count) {
                WindowFill8(segment, offset, index, count);
            });
            if (--runsLeft == 0) return;
            GfxStepForward(pos, rowSkip);
        }
    }

    PixelBytes pixel = GfxPackPixel(red, green, blue);
    for (uint32_t runsLeft = runs;;) {
        FillRowPixels(pos, runPixels, pixel);
        if (--runsLeft == 0) return;
        GfxStepForward(pos, rowSkip);
    }
}

void GfxSpan8(uint16_t row, uint16_t col0, uint16_t col1, uint16_t index) {
    if (!gfxModeServed || col1 < col0) return;
    WindowPos pos = GfxAddress(row, col0);
    uint16_t segment = gfxState.winSegment;
    // A span that ends at the window end leaves the window where it is.
    GfxWalkRun(pos, uint16_t(col1 - col0), false, [&](uint16_t offset, uint32_t count) {
        WindowFill8(segment, offset, uint8_t(index), count);
    });
}
