// Colour packing and single-pixel stores.
#include "../platform/window.h"
#include "internal.h"

void GfxWritePixelAcross(WindowPos pos, PixelBytes pixel) {
    const GfxState& s = gfxState;
    uint32_t windowSize = uint32_t(s.winMask) + 1;
    for (uint16_t i = 0; i < pixel.count; ++i) {
        uint32_t at = uint32_t(pos.offset) + i;
        if (at >= windowSize) {
            GfxSetWindow(uint16_t(pos.window + 1));
            at -= windowSize;
        }
        WindowStore8(s.winSegment, uint16_t(at), pixel.Byte(i));
    }
}

// The virtual PC's build inlines GfxPutPixel for a pixel in the shown window
// (pixel_inline.h) and calls this for any other.
#ifdef GFX_INLINE_PUT_PIXEL
void GfxPutPixelAnywhere(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
#else
void GfxPutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
#endif
    if (!gfxModeServed) return;
    // Packed first: the colour is then in registers, and packing touches
    // nothing a window move does.
    PixelBytes pixel = GfxPackPixel(red, green, blue);
    WindowPos pos = GfxAddress(row, col);
    if (pos.offset > gfxSteps.lastWholeOffset) {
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
