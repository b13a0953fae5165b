#include "page_crc.h"

#include "crc32.h"

uint32_t PageCrc(uint16_t width, uint16_t height, uint8_t bitsPerPixel, PageRowReader row, void* context) {
    uint8_t bytesPerPixel = uint8_t((bitsPerPixel == 15 ? 16 : bitsPerPixel) / 8);
    uint32_t rowBytes = uint32_t(width) * bytesPerPixel;
    uint16_t mask = bitsPerPixel == 15 ? 0x7FFF : 0xFFFF;
    uint8_t chunk[512];  // even, so a pixel's second byte stays at an odd index
    uint32_t crc = 0;
    for (uint16_t y = 0; y < height; ++y) {
        for (uint32_t from = 0; from < rowBytes; from += sizeof chunk) {
            uint16_t n = uint16_t(rowBytes - from < sizeof chunk ? rowBytes - from : sizeof chunk);
            row(y, uint16_t(from), chunk, n, context);
            crc = Crc32Masked(crc, chunk, n, mask);
        }
    }
    return crc;
}
