// A stage's checksum read back through the window: the same CRC as PageCrc
// computes from memory, read a granule at a time.
#pragma once
#include <stdint.h>

// The visible page as the read window shows it.
struct ReadBackPage {
    uint16_t width, height, bytesPerLine;
    uint8_t bitsPerPixel;
    uint32_t granuleBytes;  // not 0
    uint16_t segment;       // of the window read through
};

// Puts the read window at position (in granules).
typedef void (*ShowReadPosition)(uint16_t position);

// Shows each granule that holds visible bytes once, in order (none where
// position, the window's position, already is), and leaves position where
// the window ends.
uint32_t ReadBackCrc(const ReadBackPage& page, uint16_t& position, ShowReadPosition show);
