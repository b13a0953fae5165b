// CRC-32 as zlib's crc32 computes it (reflected polynomial EDB88320h), in
// freestanding code for both builds.
#pragma once
#include <stdint.h>

// The CRC of bytes[0..count) continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, uint16_t count);
