// CRC-32 as zlib's crc32 computes it (reflected polynomial EDB88320h), in
// freestanding code for both builds.
#pragma once
#include <stdint.h>

// The CRC of bytes[0..count) continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, uint16_t count);

// The same of the bytes ANDed with the mask: its low byte for bytes[0],
// its high byte for bytes[1], and so on alternating. 7FFFh leaves out bit 7
// of every second byte, bit 15 of 15-bit pixels.
uint32_t Crc32Masked(uint32_t crc, const uint8_t* bytes, uint32_t count, uint16_t mask);

// The byte table: entry n is the CRC step of byte n.
const uint32_t* Crc32Table();
