// What the module's drawing routines share: addressing, window moves, pixel
// stores.
#pragma once
#include <stdint.h>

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

// Stores one pixel of the current depth at offset, all of whose bytes must
// lie in the window that is shown. Moves nothing.
void GfxWritePixel(uint16_t offset, uint16_t red, uint16_t green, uint16_t blue);

// A pixel at pos that may run past the end of the window: its later bytes go
// to the start of the next window, which is then left shown.
void GfxWritePixelAcross(const WindowPos& pos, uint16_t red, uint16_t green, uint16_t blue);

extern bool gfxModeServed;
