// Where a GOP mode's pixels keep blue, green and red: whole bytes of a 3- or
// 4-byte pixel, as the graphics module's window stores them (window_access.h).
#pragma once
#include <stdint.h>

#include "../common/text.h"
#include "uefi.h"

struct PixelLayout {
    uint8_t pixelBytes = 4;
    uint8_t component[3] = {0, 1, 2};  // byte of blue, green, red
    uint8_t depth = 32;                // bits a pixel (BitMask: up to the highest mask bit)
};

// The layout of RGBX8, BGRX8 or a BitMask format. False, with the reason in
// why, where the masks lie (empty, overlapping, past 32 bits) or where the
// format has no frame buffer (BltOnly) or a value past the known ones;
// wholeBytes false where the masks are sound but a component is not one
// whole byte (its pixels cannot hold the 24-bit stages).
bool LayoutOf(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, PixelLayout& layout, bool& wholeBytes,
              Line& why);

// The layout of a Blt buffer's EFI_GRAPHICS_OUTPUT_BLT_PIXEL.
inline PixelLayout BltLayout() { return PixelLayout{}; }

const char* FormatName(EFI_GRAPHICS_PIXEL_FORMAT format);
