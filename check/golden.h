// The stage checksums a mode must show, computed by the host build for every
// geometry it knows and linked in as a table.
#pragma once
#include <stdint.h>

// The stages depend on the mode number only at 10Fh and 112h (the bands'
// height; the numbers compared whole, as the bands compare them); for every
// other number the geometry alone decides. A reference is kept under that
// number, or under 0: any number of that geometry.
inline uint16_t GoldenKey(uint16_t number) { return number == 0x10F || number == 0x112 ? number : 0; }

struct __attribute__((packed)) GoldenCrcs {  // packed: the table is long
    uint16_t mode, width, height;  // mode: GoldenKey of the number
    uint8_t bitsPerPixel;
    uint32_t crc[3];
};

extern const GoldenCrcs kGoldenCrcs[];
extern const uint16_t kGoldenCrcCount;

// The reference of the mode under check (its key and geometry), or null.
const GoldenCrcs* FindGolden();
