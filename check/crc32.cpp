#include "crc32.h"

namespace {

// Filled on first use: nothing runs static constructors in a COM program.
uint32_t table[256];
bool tableReady;

}  // namespace

const uint32_t* Crc32Table() {
    if (!tableReady) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        tableReady = true;
    }
    return table;
}

uint32_t Crc32Masked(uint32_t crc, const uint8_t* bytes, uint32_t count, uint16_t mask) {
    const uint32_t* t = Crc32Table();
    const uint8_t masks[2] = {uint8_t(mask), uint8_t(mask >> 8)};
    crc = ~crc;
    for (uint32_t i = 0; i < count; ++i) crc = t[(crc ^ (bytes[i] & masks[i & 1])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, uint16_t count) { return Crc32Masked(crc, bytes, count, 0xFFFF); }
