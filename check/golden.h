// The stage checksums a mode must show, computed by the host build for every
// geometry it knows and linked in as a table.
#pragma once
#include <stdint.h>

struct GoldenCrcs {
    uint16_t mode, width, height;
    uint8_t bitsPerPixel;
    uint32_t crc[3];
};

extern const GoldenCrcs kGoldenCrcs[];
extern const uint16_t kGoldenCrcCount;
