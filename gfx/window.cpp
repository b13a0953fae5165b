// Mode set, addressing and window moves.
#include "../platform/registers.h"
#include "../platform/window.h"
#include "../platform/vbe.h"
#include "internal.h"

GfxState gfxState;
bool gfxModeServed;
GfxModeSteps gfxSteps;
static bool gfxModeSet;

static bool IsPowerOfTwo(uint16_t n) { return n != 0 && (n & (n - 1)) == 0; }

const uint8_t kWindowPresent = 0x01, kWindowWritable = 0x04;

// A window the module can draw through: present and writable, 1 to 64 KB, a
// power of two, in granularity units that divide it.
static bool WindowServed(uint8_t attributes, uint16_t winSizeKb, uint16_t granularity) {
    uint8_t needed = kWindowPresent | kWindowWritable;
    return (attributes & needed) == needed && IsPowerOfTwo(winSizeKb) && winSizeKb <= 64 &&
           granularity != 0 && winSizeKb % granularity == 0;
}

void GfxSetMode(uint16_t mode) {
    Registers regs = {};
    regs.ax = kVbeSetMode;
    regs.bx = mode;
    CallInterrupt(0x10, regs);
    gfxModeSet = regs.ax == kVbeOk;

    // Zeroed so that a mode whose information the BIOS refuses reads as a
    // mode without window A, which the module does not draw in.
    ModeInfoBlock info = {};
    FarPtr block = FarAddress(&info, sizeof info);
    regs = Registers{};
    regs.ax = kVbeGetModeInfo;
    regs.cx = mode;
    regs.es = block.segment;
    regs.di = block.offset;
    CallInterrupt(0x10, regs);

    GfxState& s = gfxState;
    s.granularity = info.WinGranularity;
    s.winSizeKb = info.WinSize;
    s.winSegment = info.WinASegment;
    s.bytesPerLine = info.BytesPerScanLine;
    s.bitsPerPixel = info.BitsPerPixel;
    s.bytesPerPixel = uint16_t((s.bitsPerPixel == 15 ? 16 : s.bitsPerPixel) / 8);

    // One address bit more for each halving down to 1 KB; ends for any size.
    uint16_t bits = 10;
    uint16_t mask = 0x03FF;
    for (uint16_t size = s.winSizeKb; size > 1; size >>= 1) {
        ++bits;
        mask = uint16_t(mask * 2 + 1);
    }
    gfxModeServed = gfxModeSet && WindowServed(info.WinAAttributes, s.winSizeKb, s.granularity);
    if (!gfxModeServed) bits = 16;  // keeps the shift in range; nothing draws
    s.winShift = uint16_t(16 - bits);
    s.winMask = mask;
    s.bankMask = uint16_t((1u << s.winShift) - 1);
    gfxSteps.addressShift = bits;
    // A 24-bit pixel stores 3 bytes; every other depth 2 (see GfxPackPixel).
    gfxSteps.lastWholeOffset = uint16_t(mask - (s.bitsPerPixel == 24 ? 2 : 1));
    // The granularity units of a window: a power of two, as both sizes are.
    gfxSteps.positionShift = 0;
    if (gfxModeServed) {
        for (uint16_t units = uint16_t(s.winSizeKb / s.granularity); units > 1; units >>= 1) {
            ++gfxSteps.positionShift;
        }
    }

    if (gfxModeServed) {
        GfxSetWindow(0);
    } else {
        s.curWindow = 0;  // where the mode set put window A
    }
}

bool GfxModeServed() { return gfxModeServed; }

bool GfxModeSet() { return gfxModeSet; }

void GfxSetWindow(uint16_t n) {
    GfxState& s = gfxState;
    if (n == s.curWindow) return;
    s.curWindow = n;
    WindowSetPosition(uint16_t(n << gfxSteps.positionShift));
}
