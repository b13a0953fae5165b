// The module's own BIOS wrappers beside the window moves. No result is tested.
#include "../platform/registers.h"
#include "../platform/vbe.h"
#include "gfx.h"

void GfxSetDacBlock(FarPtr table, uint16_t first, uint16_t count) {
    Registers regs = {};
    regs.ax = kVgaSetDacBlock;
    regs.bx = first;
    regs.cx = count;
    regs.es = table.segment;
    regs.dx = table.offset;
    CallInterrupt(0x10, regs);
}

uint16_t GfxReadKey() {
    Registers regs = {};
    regs.ax = 0x0000;  // AH 00h: wait for a key
    CallInterrupt(0x16, regs);
    return LowByte(regs.ax);  // the character code; the scan code in AH is dropped
}

void GfxNoOp() {}
