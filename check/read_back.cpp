#include "read_back.h"

#include "check_platform.h"

namespace {

// Bytes are read into this a piece at a time; even, so that a pixel's
// second byte stays at an odd index.
const uint16_t kPieceBytes = 2048;
uint8_t piece[kPieceBytes];

// count bytes from offset of the window, which shows them all.
uint32_t WindowCrc(uint32_t crc, uint16_t segment, uint16_t offset, uint32_t count, uint16_t mask) {
    while (count > 0) {
        uint16_t n = uint16_t(count < kPieceBytes ? count : kPieceBytes);
        FarRead(segment, offset, piece, n);
        crc = PlatformCrc32(crc, piece, n, mask);
        offset = uint16_t(offset + n);  // wraps to 0 only after the last piece
        count -= n;
    }
    return crc;
}

}  // namespace

uint32_t ReadBackCrc(const ReadBackPage& page, uint16_t& position, ShowReadPosition show) {
    uint32_t rowBytes = uint32_t(page.width) * ((page.bitsPerPixel == 15 ? 16 : page.bitsPerPixel) / 8);
    uint32_t rows = page.height;
    if (page.bytesPerLine == rowBytes) {  // no gaps: the page is one run
        rowBytes *= rows;
        rows = 1;
    }
    uint16_t mask = page.bitsPerPixel == 15 ? 0x7FFF : 0xFFFF;
    uint32_t crc = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        uint32_t rowStart = y * page.bytesPerLine;
        for (uint32_t address = rowStart; address < rowStart + rowBytes;) {
            uint16_t granule = uint16_t(address / page.granuleBytes);
            uint32_t offset = address % page.granuleBytes;
            uint32_t left = rowStart + rowBytes - address;
            uint32_t n = left < page.granuleBytes - offset ? left : page.granuleBytes - offset;
            if (granule != position) {
                show(granule);
                position = granule;
            }
            // The mask from the row's first byte on.
            uint16_t phased = (address - rowStart) & 1 ? uint16_t(mask >> 8 | mask << 8) : mask;
            crc = WindowCrc(crc, page.segment, uint16_t(offset), n, phased);
            address += n;
        }
    }
    return crc;
}
