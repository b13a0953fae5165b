// What the module's drawing routines share: addressing, window moves, pixel
// stores.
#pragma once
#include <stdint.h>

#include "../platform/window.h"
#include "gfx.h"

// A write position: an offset in window A and the window number it lies in.
struct WindowPos {
    uint16_t offset;
    uint16_t window;
};

// The window and offset of the pixel's first byte; afterwards window A shows
// that window.
WindowPos GfxAddress(uint16_t row, uint16_t col);

// The only routine that moves window A. Does nothing when n is shown already.
void GfxSetWindow(uint16_t n);

extern bool gfxModeServed;

// The bytes of one pixel, in address order: 3 at 24 bits, else the 2 bytes
// of a 15/16-bit word (also in 8- and 32-bit modes).
struct PixelBytes {
    uint8_t byte[3];
    uint16_t count;
};

// Packs a colour for the current depth; sets hiMask and redShift for a 15- or
// 16-bit pixel. The drawing routines pack once per call.
PixelBytes GfxPackPixel(uint16_t red, uint16_t green, uint16_t blue);

// Stores one pixel at offset, all of whose bytes must lie in the window that
// is shown. Moves nothing.
inline void GfxWritePixel(uint16_t offset, const PixelBytes& pixel) {
    uint16_t segment = gfxState.winSegment;
    WindowStore8(segment, offset, pixel.byte[0]);
    WindowStore8(segment, uint16_t(offset + 1), pixel.byte[1]);
    if (pixel.count == 3) WindowStore8(segment, uint16_t(offset + 2), pixel.byte[2]);
}

// A pixel at pos that may run past the end of the window: its later bytes go
// to the start of the next window, which is then left shown.
void GfxWritePixelAcross(const WindowPos& pos, const PixelBytes& pixel);

// The offset of the last pixel whose stored bytes all fit in a window.
inline uint16_t GfxLastWholePixelOffset(const PixelBytes& pixel) {
    return uint16_t(gfxState.winMask - (pixel.count - 1));
}

// Window stepping. A position moved past the window's end or start goes on in
// the window its new offset lies in; window A is moved there at once. For a
// 64 KB window this is the 16-bit carry or borrow of the offset; a smaller
// window can be left by more than one window at a time (a row skip or a line
// step longer than the window).

// Moves pos to offset 0 of the next window and shows it.
inline void GfxNextWindow(WindowPos& pos) {
    pos.offset = 0;
    pos.window = uint16_t(pos.window + 1);
    GfxSetWindow(pos.window);
}

inline void GfxStepForward(WindowPos& pos, uint16_t bytes) {
    const GfxState& s = gfxState;
    uint32_t next = uint32_t(pos.offset) + bytes;
    uint16_t windowsCrossed = uint16_t(next >> (16 - s.winShift));
    pos.offset = uint16_t(uint16_t(next) & s.winMask);
    if (windowsCrossed != 0) {
        pos.window = uint16_t(pos.window + windowsCrossed);
        GfxSetWindow(pos.window);
    }
}

inline void GfxStepBack(WindowPos& pos, uint16_t bytes) {
    const GfxState& s = gfxState;
    if (bytes <= pos.offset) {
        pos.offset = uint16_t(pos.offset - bytes);
        return;
    }
    uint32_t below = uint32_t(bytes) - pos.offset;  // bytes before the window's start
    uint16_t windowsCrossed = uint16_t((below + s.winMask) >> (16 - s.winShift));
    // The window size divides 65536, so the wrapped 16-bit offset masks right.
    pos.offset = uint16_t(uint16_t(pos.offset - bytes) & s.winMask);
    pos.window = uint16_t(pos.window - windowsCrossed);
    GfxSetWindow(pos.window);
}

// Walks a run of n + 1 bytes from pos on, one window at a time: store(offset,
// count) for each part that lies in one window, with the window shown. pos
// ends on the byte after the run; a run that ends exactly at a window end
// leaves it at offset 0 of the next window, shown. Without moveAtEnd such a
// run leaves the window alone, and pos is of no further use.
// Taking n rather than the byte count keeps a 64 KB run inside 16 bits.
template <typename Store>
inline void GfxWalkRun(WindowPos& pos, uint16_t n, bool moveAtEnd, Store store) {
    for (;;) {
        uint16_t m = uint16_t(gfxState.winMask - pos.offset);  // bytes after the first in this window
        if (n < m || (n == m && !moveAtEnd)) {
            store(pos.offset, uint32_t(n) + 1);
            pos.offset = uint16_t(pos.offset + n + 1);
            return;
        }
        store(pos.offset, uint32_t(m) + 1);
        GfxNextWindow(pos);
        if (n == m) return;
        n = uint16_t(n - m - 1);
    }
}
