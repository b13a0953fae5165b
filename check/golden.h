// The stage checksums a mode must show, computed by the host build for every
// geometry it knows and linked in as a table.
#pragma once
#include <stdint.h>

struct __attribute__((packed)) GoldenCrcs {  // packed: DCCHECK's segment has no byte to spare
    uint16_t mode, width, height;
    uint8_t bitsPerPixel;
    uint32_t crc[3];
};

extern const GoldenCrcs kGoldenCrcs[];
extern const uint16_t kGoldenCrcCount;

// The reference of the mode under check (its number and geometry), or null.
const GoldenCrcs* FindGolden();
