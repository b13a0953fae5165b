// The three stage checksums of a mode as the virtual PC draws them, taken
// from the adapter's memory: the values DCCHECK must read back.
#pragma once
#include <stdint.h>

#include <string>

// Draws the mode's stages on a virtual PC of its own (one mode of that size
// and depth, default window geometry). false with a reason when the mode
// gets no three stages.
bool ComputeStageCrcs(uint16_t mode, uint16_t width, uint16_t height, uint8_t bitsPerPixel,
                      uint32_t crc[3], std::string& error);
