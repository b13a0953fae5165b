#include "read_back.h"

#include "../gfx/gfx.h"
#include "../platform/check_platform.h"
#include "../platform/window.h"
#include "vbe_call.h"

namespace {

// Bytes are read a piece at a time into the stack (1 KB: DOS's segment has
// no more room); even, so that a pixel's second byte stays at an odd index.
const uint16_t kPieceBytes = 1024;

// count bytes from offset of the window, which shows them all.
uint32_t WindowCrc(uint32_t crc, uint16_t segment, uint16_t offset, uint32_t count, uint16_t mask) {
    uint8_t piece[kPieceBytes];
    while (count > 0) {
        uint16_t n = uint16_t(count < kPieceBytes ? count : kPieceBytes);
        FarRead(segment, offset, piece, n);
        crc = PlatformCrc32(crc, piece, n, mask);
        offset = uint16_t(offset + n);  // wraps to 0 only after the last piece
        count -= n;
    }
    return crc;
}

void MoveTo(WindowRef window, uint16_t position) {
    if (mode.position[window.number] != position) SetWindow(window.number, position);
}

}  // namespace

uint32_t ReadBackCrc(const ReadBackPage& page, uint16_t& position, ShowReadPosition show, uint32_t crc) {
    uint32_t rowBytes = uint32_t(page.width) * ((page.bitsPerPixel == 15 ? 16 : page.bitsPerPixel) / 8);
    uint32_t rows = page.height;
    if (page.bytesPerLine == rowBytes) {  // no gaps: the rows are one run
        rowBytes *= rows;
        rows = 1;
    }
    uint16_t mask = page.bitsPerPixel == 15 ? 0x7FFF : 0xFFFF;
    uint16_t segment = page.segment;
    for (uint32_t y = 0; y < rows; ++y) {
        uint32_t rowStart = (page.top + y) * page.bytesPerLine;
        for (uint32_t address = rowStart; address < rowStart + rowBytes;) {
            uint16_t granule = uint16_t(address / page.granuleBytes);
            uint32_t offset = address % page.granuleBytes;
            uint32_t left = rowStart + rowBytes - address;
            uint32_t n = left < page.granuleBytes - offset ? left : page.granuleBytes - offset;
            if (granule != position) {
                segment = show(granule);
                position = granule;
            }
            // The mask from the row's first byte on.
            uint16_t phased = (address - rowStart) & 1 ? uint16_t(mask >> 8 | mask << 8) : mask;
            crc = WindowCrc(crc, segment, uint16_t(offset), n, phased);
            address += n;
        }
    }
    return crc;
}

void ReadAt(WindowRef window, uint16_t position, uint16_t offset, uint8_t* into, uint16_t n) {
    MoveTo(window, position);
    FarRead(window.segment, offset, into, n);
}

void WriteAt(WindowRef window, uint16_t position, uint16_t offset, const uint8_t* bytes, uint16_t n) {
    MoveTo(window, position);
    for (uint16_t i = 0; i < n; ++i) WindowStore8(window.segment, uint16_t(offset + i), bytes[i]);
}

void GiveWindowBack(bool moved) {
    if (mode.position[0] == kUnknownPosition && !moved) return;
    const GfxState& s = gfxState;
    uint16_t position = s.granularity ? uint16_t(s.curWindow * (s.winSizeKb / s.granularity)) : 0;
    if (position != mode.position[0] || moved) SetWindow(0, position);
    mode.position[0] = kUnknownPosition;  // the module moves it from here on
}
