// GfxPutPixel inline, in the virtual PC's build (GFX_INLINE_PUT_PIXEL): a
// pixel whose bytes all lie in the window that the last out-of-line call left
// shown is packed and stored on the spot; any other, and any pixel of a mode
// not served, goes to GfxPutPixelAnywhere, the out-of-line routine. The same
// bytes are stored and the same windows shown either way.
// Included at the end of internal.h, whose routines it uses.
#pragma once
#include "internal.h"

void GfxPutPixelAnywhere(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue);

// The shown window as GfxPutPixelAnywhere left it, good while
// hostWindowVersion stays as it was then: with no BIOS call since, no mode
// was set and no window moved, so the module's state is as it was, the
// masks that pixel's packing set among it; and the adapter's view is too.
struct GfxPixelWindow {
    uint64_t version;  // hostWindowVersion then
    uint8_t* base;     // the view's first byte
    uint32_t start;    // the window's first address in video memory
    uint32_t limit;    // offsets below it hold a whole pixel in both (0: none)
};
extern GfxPixelWindow gfxPixelWindow;

// A pixel of a kBits-bit mode (15, 16 or 24) stored where it lies whole in
// gfxPixelWindow; false, with nothing stored or set, otherwise. With the depth
// a constant the packing takes no branch and the address no multiply by the
// pixel's size.
template <uint16_t kBits>
GFX_ALWAYS_INLINE bool GfxPutPixelShown(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
    const GfxPixelWindow& w = gfxPixelWindow;
    const uint16_t kStep = kBits == 24 ? 3 : 2;  // bytesPerPixel, as GfxSetMode has it
    // GfxPixelAddress, from the window's start: above the limit (unsigned)
    // also where the pixel lies before it.
    uint32_t offset = uint32_t(row) * gfxState.bytesPerLine + (uint16_t(col * kStep) & 0x7FFF) - w.start;
    // One branch for both tests (& rather than &&).
    if (!((offset < w.limit) & (w.version == hostWindowVersion))) return false;
    PixelBytes pixel = GfxPackPixel<false>(red, green, blue);
    uint8_t* at = w.base + offset;
    uint16_t word = uint16_t(pixel.bytes);
    __builtin_memcpy(at, &word, 2);
    if (kStep == 3) at[2] = pixel.Byte(2);
    return true;
}

inline void GfxPutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue) {
    bool stored = false;
    switch (gfxState.bitsPerPixel) {
        case 16:
            stored = GfxPutPixelShown<16>(row, col, red, green, blue);
            break;
        case 24:
            stored = GfxPutPixelShown<24>(row, col, red, green, blue);
            break;
        case 15:
            stored = GfxPutPixelShown<15>(row, col, red, green, blue);
            break;
    }
    if (!stored) GfxPutPixelAnywhere(row, col, red, green, blue);
}
