// GfxPutPixel inline, in the virtual PC's build (GFX_INLINE_PUT_PIXEL): a
// pixel whose bytes all lie in the window shown is packed and stored on the
// spot; any other, and any pixel of a mode not served, goes to
// GfxPutPixelAnywhere, the out-of-line routine. The same bytes are stored and
// the same windows shown either way.
// Included at the end of internal.h, whose routines it uses.
#pragma once
#include "internal.h"

void GfxPutPixelAnywhere(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue);

inline void GfxPutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
    // From the shown window's start: at most lastWholeOffset only for a
    // pixel of that window that does not run past its end.
    uint32_t offset = GfxPixelAddress(row, col) - (uint32_t(gfxState.curWindow) << gfxSteps.addressShift);
    // One branch for both tests (& rather than &&): the common case is fast.
    if (gfxModeServed & (offset <= gfxSteps.lastWholeOffset)) {
        PixelBytes pixel = GfxPackPixel<true>(red, green, blue);
        if (WindowStorePixelShown(gfxState.winSegment, uint16_t(offset), pixel.bytes, pixel.count)) return;
    }
    GfxPutPixelAnywhere(row, col, red, green, blue);
}
