#include "crc32.h"

namespace {

// Filled on first use: nothing runs static constructors in a COM program.
uint32_t table[256];
bool tableReady;

void FillTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    tableReady = true;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, uint16_t count) {
    if (!tableReady) FillTable();
    crc = ~crc;
    for (uint16_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
