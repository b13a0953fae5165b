// The visible screen of the virtual adapter as 8-bit RGB.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "adapter.h"

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, rows top down
};

// Expands a component of bits width to 8 bits by repeating its top bits.
inline uint8_t ExpandComponent(uint32_t value, int bits) {
    if (bits == 5) return uint8_t((value << 3) | (value >> 2));
    if (bits == 6) return uint8_t((value << 2) | (value >> 4));
    return uint8_t(value);
}

// The XResolution x YResolution screen of the current graphics mode: direct
// colour by its fields, 8-bit modes through the DAC. False in text mode.
bool RenderScreen(const Adapter& adapter, RgbImage& image);
