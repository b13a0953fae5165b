// What the module's drawing routines share: addressing, window moves, pixel
// stores.
#pragma once
#include <stdint.h>

#include "../platform/window.h"
#include "gfx.h"

// For the steps of the per-pixel loops: left to itself the DOS build (-Os)
// would call each of them.
#define GFX_ALWAYS_INLINE inline __attribute__((always_inline))

// A write position: an offset in window A and the window number it lies in.
struct WindowPos {
    uint16_t offset;
    uint16_t window;
};

// The only routine that moves window A. Does nothing when n is shown already.
void GfxSetWindow(uint16_t n);

extern bool gfxModeServed;

// Set with the mode, so that the per-pixel paths need no sum or divide:
struct GfxModeSteps {
    uint16_t addressShift;     // 16 - winShift: address >> it is the window
    uint16_t lastWholeOffset;  // the last offset whose pixel fits its window
    uint16_t positionShift;    // window number << it is the window position
};
extern GfxModeSteps gfxSteps;

// The address of the pixel's first byte in video memory, and below its
// window and offset there; afterwards window A shows that window. The window is the address's bits from 16 - winShift up (the
// window size divides 65536), the offset its bits below the window size.
GFX_ALWAYS_INLINE uint32_t GfxPixelAddress(uint16_t row, uint16_t col) {
    const GfxState& s = gfxState;
    uint32_t rowPart = uint32_t(row) * s.bytesPerLine;
    uint16_t colPart = uint16_t(col * s.bytesPerPixel) & 0x7FFF;  // column part wraps at 32 KB
    return rowPart + colPart;
}

GFX_ALWAYS_INLINE WindowPos GfxAddress(uint16_t row, uint16_t col) {
    const GfxState& s = gfxState;
    uint32_t address = GfxPixelAddress(row, col);
    WindowPos pos;
    pos.window = uint16_t(address >> gfxSteps.addressShift);
    pos.offset = uint16_t(address) & s.winMask;
    if (pos.window != s.curWindow) GfxSetWindow(pos.window);
    return pos;
}

// The bytes of one pixel, in address order: 3 at 24 bits, else the 2 bytes
// of a 15/16-bit word (also in 8- and 32-bit modes).
struct PixelBytes {
    uint32_t bytes;  // low byte first
    uint16_t count;
    uint8_t Byte(uint16_t i) const { return uint8_t(bytes >> (8 * i)); }
};

// Packs a colour for the current depth; sets hiMask and redShift for a 15- or
// 16-bit pixel. The drawing routines pack once per call. Inline, so that the
// bytes stay in registers.
// With storeOnChange the two fields are written only when one changes (the
// same state, fewer stores: the host's inline GfxPutPixel).
template <bool storeOnChange = false>
GFX_ALWAYS_INLINE void GfxSetPixelMasks(uint16_t redShift, uint16_t hiMask) {
    GfxState& s = gfxState;
    if (!storeOnChange || ((s.redShift != redShift) | (s.hiMask != hiMask))) {
        s.redShift = redShift;
        s.hiMask = hiMask;
    }
}

template <bool storeOnChange = false>
GFX_ALWAYS_INLINE PixelBytes GfxPackPixel(uint16_t red, uint16_t green, uint16_t blue) {
    GfxState& s = gfxState;
    PixelBytes pixel;
    if (s.bitsPerPixel == 24) {
        pixel.bytes = uint32_t(blue & 0xFF) | (green & 0xFF) << 8 | uint32_t(red & 0xFF) << 16;
        pixel.count = 3;
        return pixel;
    }
    uint16_t g32 = uint16_t((green & 0xFF) * 32);
    uint8_t low = uint8_t((blue & 0xFF) + g32);  // a carry out of here is dropped
    uint8_t high;
    // The shift and mask as constants: no shift by CL on DOS.
    if (s.bitsPerPixel == 16) {
        GfxSetPixelMasks<storeOnChange>(3, 0xFF);
        high = uint8_t(uint8_t(red << 3) + (g32 >> 8));
    } else {
        GfxSetPixelMasks<storeOnChange>(2, 0x7F);
        high = uint8_t(uint8_t(uint8_t(red << 2) + (g32 >> 8)) & 0x7F);
    }
    pixel.bytes = uint32_t(low) | uint32_t(high) << 8;
    pixel.count = 2;
    return pixel;
}

// Stores one pixel at offset, all of whose bytes must lie in the window that
// is shown. Moves nothing.
GFX_ALWAYS_INLINE void GfxWritePixel(uint16_t offset, const PixelBytes& pixel) {
    WindowStorePixel(gfxState.winSegment, offset, pixel.bytes, pixel.count);
}

// A pixel at pos that may run past the end of the window: its later bytes go
// to the start of the next window, which is then left shown.
void GfxWritePixelAcross(WindowPos pos, PixelBytes pixel);

// Window stepping. A position moved past the window's end or start goes on in
// the window its new offset lies in; window A is moved there at once. For a
// 64 KB window this is the 16-bit carry or borrow of the offset; a smaller
// window can be left by more than one window at a time (a row skip or a line
// step longer than the window).

// Moves pos to offset 0 of the next window and shows it.
GFX_ALWAYS_INLINE void GfxNextWindow(WindowPos& pos) {
    pos.offset = 0;
    pos.window = uint16_t(pos.window + 1);
    GfxSetWindow(pos.window);
}

GFX_ALWAYS_INLINE void GfxStepForward(WindowPos& pos, uint16_t bytes) {
    const GfxState& s = gfxState;
    uint32_t next = uint32_t(pos.offset) + bytes;
    uint16_t windowsCrossed = uint16_t(next >> (16 - s.winShift));
    pos.offset = uint16_t(uint16_t(next) & s.winMask);
    if (windowsCrossed != 0) {
        pos.window = uint16_t(pos.window + windowsCrossed);
        GfxSetWindow(pos.window);
    }
}

// Walks a run of n + 1 bytes from pos on, one window at a time: store(offset,
// count) for each part that lies in one window, with the window shown. pos
// ends on the byte after the run; a run that ends exactly at a window end
// leaves it at offset 0 of the next window, shown. Without moveAtEnd such a
// run leaves the window alone, and pos is of no further use.
template <typename Store>
inline void GfxWalkRun(WindowPos& pos, uint32_t n, bool moveAtEnd, Store store) {
    for (;;) {
        uint16_t m = uint16_t(gfxState.winMask - pos.offset);  // bytes after the first in this window
        if (n < m || (n == m && !moveAtEnd)) {
            store(pos.offset, n + 1);
            pos.offset = uint16_t(pos.offset + n + 1);
            return;
        }
        store(pos.offset, uint32_t(m) + 1);
        GfxNextWindow(pos);
        if (n == m) return;
        n = n - m - 1;
    }
}

#ifdef GFX_INLINE_PUT_PIXEL
#include "pixel_inline.h"
#endif
