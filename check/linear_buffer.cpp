#include "linear_buffer.h"

#include "../platform/check_platform.h"
#include "read_back.h"
#include "signature.h"
#include "vbe_call.h"

bool SetModeWith(uint16_t bits, Finding& f) {
    Registers r = CallVbe(kVbeSetMode, uint16_t(mode.number | bits), 0, 0, NoBuffer(), kAx);
    mode.position[0] = mode.position[1] = kUnknownPosition;  // moved before use: window-after-mode-set judges 0
    if (r.ax == kVbeOk) return true;
    Line what;
    f.Fail(what.Add("02h for ").Hex(mode.number | bits, 4).Add("h returned AX=").Hex(r.ax, 4).Add("h"));
    return false;
}

void SetBankedAgain() {
    Finding ignored;
    SetModeWith(kModeKeepMemory, ignored);
}

void LinearPut(uint32_t offset, const uint8_t bytes[4]) { LinearWrite(mode.info.PhysBasePtr + offset, bytes, 4); }
void LinearGet(uint32_t offset, uint8_t got[4]) { LinearRead(mode.info.PhysBasePtr + offset, got, 4); }

namespace {

const char* Way(bool linear) { return linear ? " through the buffer" : " through the window"; }

// 4 bytes at byte at of the page, through the buffer or the window.
void Access(bool linear, bool write, uint32_t at, uint8_t bytes[4]) {
    uint16_t position = uint16_t(at / mode.granuleBytes), offset = uint16_t(at % mode.granuleBytes);
    if (linear) {
        write ? LinearPut(at, bytes) : LinearGet(at, bytes);
    } else {
        write ? WriteAt(mode.write, position, offset, bytes, 4) : ReadAt(mode.read, position, offset, bytes, 4);
    }
}

// Each block's start, then its end: 4 bytes before it, or before the
// page's end (4-aligned) in the last block.
uint32_t Place(uint16_t b, uint8_t end) {
    uint32_t size = mode.pageBytes & ~3u, next = (uint32_t(b) + 1) * kBlockBytes;
    return end ? (next < size ? next : size) - 4 : uint32_t(b) * kBlockBytes;
}

}  // namespace

bool WrittenAndRead(bool writeLinear, bool readLinear, uint8_t k, Finding& f) {
    uint16_t blocks = uint16_t(((mode.pageBytes & ~3u) + kBlockBytes - 1) / kBlockBytes);
    uint8_t sig[4], got[4];
    if (!SetModeWith(writeLinear ? kModeLinear | kModeKeepMemory : kModeKeepMemory, f)) return false;
    for (uint16_t i = 0; i < 2 * blocks; ++i) {
        Signature(uint16_t(i / 2), uint8_t(k + i % 2), sig);
        Access(writeLinear, true, Place(uint16_t(i / 2), i % 2), sig);
    }
    if (readLinear != writeLinear && !SetModeWith(readLinear ? kModeLinear | kModeKeepMemory : kModeKeepMemory, f)) {
        return false;
    }
    for (uint16_t i = 0; i < 2 * blocks; ++i) {
        PollBreak();
        uint32_t at = Place(uint16_t(i / 2), i % 2);
        Signature(uint16_t(i / 2), uint8_t(k + i % 2), sig);
        Access(readLinear, false, at, got);
        if (SameBytes(sig, got, 4)) continue;
        Line what;
        what.Add("PhysBasePtr ").Hex(mode.info.PhysBasePtr, 8).Add("h + ").Hex(at, 1).Add("h").Add(Way(readLinear));
        AddBytes(what.Add(" reads "), got, 4);
        AddBytes(what.Add(", wrote "), sig, 4);
        f.Fail(what.Add(Way(writeLinear)));
        return false;
    }
    return true;
}

uint32_t LinearPageCrc() {
    uint32_t rowBytes = uint32_t(mode.width) * ((mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel) / 8);
    uint16_t mask = mode.bitsPerPixel == 15 ? 0x7FFF : 0xFFFF;
    uint8_t piece[512];  // even, so that a pixel's second byte stays at an odd index
    uint32_t crc = 0;
    for (uint16_t y = 0; y < mode.height; ++y) {
        PollBreak();
        uint32_t row = mode.info.PhysBasePtr + uint32_t(y) * mode.bytesPerLine;
        for (uint32_t from = 0; from < rowBytes; from += sizeof piece) {
            uint16_t n = uint16_t(rowBytes - from < sizeof piece ? rowBytes - from : sizeof piece);
            LinearRead(row + from, piece, n);
            crc = PlatformCrc32(crc, piece, n, mask);
        }
    }
    return crc;
}
