// Colour packing and single-pixel stores.
#include "../platform/window.h"
#include "internal.h"

PixelBytes GfxPackPixel(uint16_t red, uint16_t green, uint16_t blue) {
    GfxState& s = gfxState;
    PixelBytes pixel;
    if (s.bitsPerPixel == 24) {
        pixel.byte[0] = uint8_t(blue);
        pixel.byte[1] = uint8_t(green);
        pixel.byte[2] = uint8_t(red);
        pixel.count = 3;
        return pixel;
    }
    if (s.bitsPerPixel == 16) {
        s.redShift = 3;
        s.hiMask = 0xFF;
    } else {
        s.redShift = 2;
        s.hiMask = 0x7F;
    }
    uint16_t g32 = uint16_t((green & 0xFF) * 32);
    pixel.byte[0] = uint8_t((blue & 0xFF) + g32);  // a carry out of here is dropped
    pixel.byte[1] = uint8_t(uint8_t(uint8_t((red & 0xFF) << s.redShift) + (g32 >> 8)) & s.hiMask);
    pixel.byte[2] = 0;
    pixel.count = 2;
    return pixel;
}

void GfxWritePixelAcross(const WindowPos& pos, const PixelBytes& pixel) {
    const GfxState& s = gfxState;
    uint32_t windowSize = uint32_t(s.winMask) + 1;
    for (uint16_t i = 0; i < pixel.count; ++i) {
        uint32_t at = uint32_t(pos.offset) + i;
        if (at >= windowSize) {
            GfxSetWindow(uint16_t(pos.window + 1));
            at -= windowSize;
        }
        WindowStore8(s.winSegment, uint16_t(at), pixel.byte[i]);
    }
}

void GfxPutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
    if (!gfxModeServed) return;
    WindowPos pos = GfxAddress(row, col);
    PixelBytes pixel = GfxPackPixel(red, green, blue);
    if (pos.offset > GfxLastWholePixelOffset(pixel)) {
        GfxWritePixelAcross(pos, pixel);
    } else {
        GfxWritePixel(pos.offset, pixel);
    }
}

void GfxPutPixel8(uint16_t row, uint16_t col, uint16_t index) {
    if (!gfxModeServed) return;
    WindowPos pos = GfxAddress(row, col);
    WindowStore8(gfxState.winSegment, pos.offset, uint8_t(index));
}
