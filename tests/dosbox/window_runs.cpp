// WINRUNS.COM: the DOS window runs (REP STOSW/MOVSW fills and copies) checked
// in real mode against a real VESA BIOS. Sets mode 101h (640x480, 8 bits, a
// 64 KB window A at A000h), fills and copies runs at the edges that matter,
// reads window A back byte by byte and prints one line per failing case,
// then the count; exit status 1 if any case failed.
#include "../../platform/console.h"
#include "../../platform/far.h"
#include "../../platform/registers.h"
#include "../../platform/vbe.h"
#include "../../platform/window.h"
#include "../../run/driver.h"

namespace {

const uint16_t kWindowSegment = 0xA000;
const uint8_t kGuard = 0x55;
const uint32_t kWindowSize = 0x10000;

struct FillCase {
    uint16_t offset;
    uint32_t count;
};

const FillCase kFills[] = {
    {0, 1},         {1, 1},     {1, 2},     {1, 3},       {2, 4},
    {0x1234, 1001}, {5, 0},
    {0xFFFF, 1},       // the last byte alone
    {0xFFFE, 2},       // the last word
    {0xFFFD, 3},       // odd start, up to the end
    {0x8001, 0x7FFF},  // odd start, the second half
    {0, 0x10000},      // the whole window
};

struct CopyCase {
    uint16_t offset;
    uint16_t sourceOffset;
    uint32_t count;
};

const CopyCase kCopies[] = {
    {0, 0, 1},          {1, 0, 2},          {0, 1, 3},      {3, 2, 9},
    {0x100, 0xFFF0, 0x20},  // the source wraps in its segment halfway
    {0x200, 0xFFFF, 2},     // a source word would straddle FFFFh
    {0x300, 0xFFFF, 3},
    {0xFFFF, 5, 1},         // the window's last byte
    {0xFFF0, 0xFFF8, 0x10}, // to the window end, the source wrapping
    {0, 0, 0x10000},        // the whole window
    {0, 0x8001, 0x10000},   // the whole window from an odd, wrapping source
};

uint8_t Pattern(uint16_t offset) { return uint8_t(offset * 7 + (offset >> 8) + 1); }

// Guard bytes on the four window bytes either side of [offset, offset + count).
void Bounds(uint16_t offset, uint32_t count, uint32_t& low, uint32_t& high) {
    low = offset >= 4 ? offset - 4u : 0;
    high = uint32_t(offset) + count + 4;
    if (high > kWindowSize) high = kWindowSize;
}

void SetGuards(uint16_t offset, uint32_t count) {
    uint32_t low, high;
    Bounds(offset, count, low, high);
    for (uint32_t at = low; at < high; ++at) WindowStore8(kWindowSegment, uint16_t(at), kGuard);
}

// True when [offset, offset + count) holds what expected gives and the guards
// around it are untouched.
template <typename Expected>
bool WindowHolds(uint16_t offset, uint32_t count, Expected expected) {
    uint32_t low, high;
    Bounds(offset, count, low, high);
    for (uint32_t at = low; at < high; ++at) {
        bool inside = at >= offset && at < uint32_t(offset) + count;
        uint8_t want = inside ? expected(uint32_t(at - offset)) : kGuard;
        if (FarLoad8(kWindowSegment, uint16_t(at)) != want) return false;
    }
    return true;
}

}  // namespace

void RunProgram() {
    Registers regs = {};
    regs.ax = kVbeSetMode;
    regs.bx = 0x101;
    CallInterrupt(0x10, regs);
    if (regs.ax != kVbeOk) {
        ConsolePrint("mode 101h was refused\n");
        ExitProgram(1);
    }

    uint16_t failed = 0;
    uint16_t number = 0;
    for (const FillCase& c : kFills) {
        ++number;
        uint8_t value = uint8_t(0xA0 + number);
        SetGuards(c.offset, c.count);
        WindowFill8(kWindowSegment, c.offset, value, c.count);
        if (!WindowHolds(c.offset, c.count, [&](uint32_t) { return value; })) {
            ConsolePrint("fill case %x failed\n", number);
            ++failed;
        }
    }

    // The source: the 64 KB after the program's own segment, which DOS gave
    // a COM program along with the rest of conventional memory.
    FarPtr source = FarAddress(&failed, sizeof failed);
    source.segment = uint16_t(source.segment + 0x1000);
    for (uint32_t at = 0; at < kWindowSize; ++at) {
        WindowStore8(source.segment, uint16_t(at), Pattern(uint16_t(at)));
    }
    number = 0;
    for (const CopyCase& c : kCopies) {
        ++number;
        SetGuards(c.offset, c.count);
        WindowCopy(kWindowSegment, c.offset, FarPtr{c.sourceOffset, source.segment}, c.count);
        // The source offset wraps inside its segment.
        if (!WindowHolds(c.offset, c.count,
                         [&](uint32_t i) { return Pattern(uint16_t(c.sourceOffset + i)); })) {
            ConsolePrint("copy case %x failed\n", number);
            ++failed;
        }
    }

    regs = Registers{};
    regs.ax = 0x0003;  // BIOS: text mode 3
    CallInterrupt(0x10, regs);
    ConsolePrint("window runs: %x cases failed\n", failed);
    if (failed != 0) ExitProgram(1);
}
