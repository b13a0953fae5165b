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

#ifdef GFX_INLINE_PUT_PIXEL
// The virtual PC's build inlines GfxPutPixel for a pixel in the window this
// leaves shown (pixel_inline.h) and calls this for any other.
GfxPixelWindow gfxPixelWindow;

// Notes the window shown now for the inline GfxPutPixel: the offsets in it
// where a whole pixel lies in the module's window and in the adapter's view,
// none where the inline path does not serve the depth or the view shows
// another segment. Needs a served mode and its masks set.
static void NotePixelWindow() {
    const GfxState& s = gfxState;
    uint32_t step = s.bitsPerPixel == 24 ? 3 : 2;
    bool depth = s.bitsPerPixel == 15 || s.bitsPerPixel == 16 || s.bitsPerPixel == 24;
    uint32_t limit = 0;
    if (depth && s.bytesPerPixel == step && hostWindow.segment == s.winSegment && hostWindow.size >= step) {
        uint32_t inWindow = uint32_t(gfxSteps.lastWholeOffset) + 1;
        uint32_t inView = hostWindow.size - step + 1;
        limit = inWindow < inView ? inWindow : inView;
    }
    gfxPixelWindow = GfxPixelWindow{hostWindowVersion, hostWindow.base,
                                    uint32_t(s.curWindow) << gfxSteps.addressShift, limit};
}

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
#ifdef GFX_INLINE_PUT_PIXEL
    NotePixelWindow();
#endif
}

void GfxPutPixel8(uint16_t row, uint16_t col, uint16_t index) {
    if (!gfxModeServed) return;
    WindowPos pos = GfxAddress(row, col);
    WindowStore8(gfxState.winSegment, pos.offset, uint8_t(index));
}
