// A picture in memory the graphics module draws on and GOPCHECK reads back:
// the frame buffer of a GOP mode, or a Blt buffer.
#pragma once
#include <stdint.h>

#include "pixel_layout.h"

struct Surface {
    uint8_t* base;
    uint64_t bytes;        // how many may be touched from base on
    PixelLayout layout;
    uint32_t pitch;        // pixels from one row's start to the next
    uint32_t width, height;
};

// The three stages at 24-bit colour drawn on the surface, endStage(stage,
// context) after each (stage 0, 1, 2). False, nothing drawn, where the rows
// are too long for the module's 16-bit line length.
bool DrawStages(const Surface& surface, void (*endStage)(uint8_t stage, void* context), void* context);

// The CRC-32 of the visible pixels' blue, green and red bytes, row by row:
// the value the golden table holds.
uint32_t SurfaceCrc(const Surface& surface);

// The blue, green and red of pixel (x, y) as 0xRRGGBB.
uint32_t SurfacePixel(const Surface& surface, uint32_t x, uint32_t y);

// The Blt buffer's surface of a width x height picture at pixels.
Surface BltSurface(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, uint32_t width, uint32_t height);
