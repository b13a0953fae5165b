// Colour packing and single-pixel stores.
#include "../platform/window.h"
#include "internal.h"

// Bytes GfxWritePixel stores: blue, green, red at 24 bits, else the two
// bytes of a 15/16-bit word (also in 8- and 32-bit modes).
static uint16_t StoredBytes() { return gfxState.bitsPerPixel == 24 ? 3 : 2; }

// The bytes of one pixel in address order; returns how many.
static uint16_t PackPixel(uint16_t red, uint16_t green, uint16_t blue, uint8_t bytes[3]) {
    GfxState& s = gfxState;
    if (s.bitsPerPixel == 24) {
        bytes[0] = uint8_t(blue);
        bytes[1] = uint8_t(green);
        bytes[2] = uint8_t(red);
        return 3;
    }
    if (s.bitsPerPixel == 16) {
        s.redShift = 3;
        s.hiMask = 0xFF;
    } else {
        s.redShift = 2;
        s.hiMask = 0x7F;
    }
    uint16_t g32 = uint16_t((green & 0xFF) * 32);
    bytes[0] = uint8_t((blue & 0xFF) + g32);  // a carry out of here is dropped
    bytes[1] = uint8_t(uint8_t(uint8_t((red & 0xFF) << s.redShift) + (g32 >> 8)) & s.hiMask);
    return 2;
}

void GfxWritePixel(uint16_t offset, uint16_t red, uint16_t green, uint16_t blue) {
    uint8_t bytes[3];
    uint16_t count = PackPixel(red, green, blue, bytes);
    uint16_t segment = gfxState.winSegment;
    for (uint16_t i = 0; i < count; ++i) WindowStore8(segment, uint16_t(offset + i), bytes[i]);
}

void GfxWritePixelAcross(const WindowPos& pos, uint16_t red, uint16_t green, uint16_t blue) {
    uint8_t bytes[3];
    uint16_t count = PackPixel(red, green, blue, bytes);
    const GfxState& s = gfxState;
    uint32_t windowSize = uint32_t(s.winMask) + 1;
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t at = uint32_t(pos.offset) + i;
        if (at >= windowSize) {
            GfxSetWindow(uint16_t(pos.window + 1));
            at -= windowSize;
        }
        WindowStore8(s.winSegment, uint16_t(at), bytes[i]);
    }
}

void GfxPutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
    if (!gfxModeServed) return;
    WindowPos pos = GfxAddress(row, col);
    if (uint32_t(pos.offset) + StoredBytes() - 1 > gfxState.winMask) {
        GfxWritePixelAcross(pos, red, green, blue);
    } else {
        GfxWritePixel(pos.offset, red, green, blue);
    }
}

void GfxPutPixel8(uint16_t row, uint16_t col, uint16_t index) {
    if (!gfxModeServed) return;
    WindowPos pos = GfxAddress(row, col);
    WindowStore8(gfxState.winSegment, pos.offset, uint8_t(index));
}
