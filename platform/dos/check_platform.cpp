// The self-check's platform under DOS: the PIT as a sub-millisecond clock,
// files through DOS handles, far reads, and the Ctrl-Break flag.
#include "../../check/check_platform.h"
#include "../far.h"
#include "dos.h"
#include "dos_text.h"

namespace {

const uint16_t kPitCommand = 0x43, kPitChannel0 = 0x40;
bool timerInRateMode;

uint16_t BiosTicks() {
    uint16_t ticks;
    __asm__ volatile("movw $0x40, %w0\n\tmovw %w0, %%gs\n\tmovw %%gs:0x6C, %w0" : "=r"(ticks));
    return ticks;
}

uint16_t fileHandles[2];
uint8_t writeSlot;

void WriteToFile(const char* bytes, uint16_t count) {
    FarPtr far = FarAddress(bytes, count);
    Registers regs = {};
    regs.ax = 0x4000;  // INT 21h 40h: write to handle
    regs.bx = fileHandles[writeSlot];
    regs.cx = count;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
}

}  // namespace

// The BIOS runs channel 0 in mode 3, whose count steps by two and runs down
// twice per tick; mode 2 with the same divisor (65536) keeps the tick rate
// and counts down once, one step per input clock.
uint32_t TimerTicks() {
    if (!timerInRateMode) {
        OutByte(kPitCommand, 0x34);
        OutByte(kPitChannel0, 0);
        OutByte(kPitChannel0, 0);
        timerInRateMode = true;
    }
    for (;;) {
        uint16_t before = BiosTicks();
        OutByte(kPitCommand, 0x00);  // latch channel 0
        uint8_t low = InByte(kPitChannel0);
        uint8_t high = InByte(kPitChannel0);
        if (BiosTicks() != before) continue;  // the tick came between: again
        uint16_t count = uint16_t(low | high << 8);
        return (uint32_t(before) << 16) + uint16_t(0 - count);
    }
}

bool OutputFileOpen(uint8_t slot, const char* path) {
    uint16_t length = 0;
    while (path[length]) ++length;
    FarPtr far = FarAddress(path, uint16_t(length + 1));
    Registers regs = {};
    regs.ax = 0x3C00;  // INT 21h 3Ch: create or truncate
    regs.cx = 0;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
    if (regs.flags & 1) return false;
    fileHandles[slot] = regs.ax;
    return true;
}

void OutputFileWrite(uint8_t slot, const char* text) {
    writeSlot = slot;
    WriteDosText(text, nullptr, WriteToFile);
}

void OutputFileClose(uint8_t slot) {
    Registers regs = {};
    regs.ax = 0x3E00;
    regs.bx = fileHandles[slot];
    DosCall(regs);
}

void FarRead(uint16_t segment, uint16_t offset, uint8_t* into, uint16_t count) {
    uint32_t si = offset;
    uint32_t di = uint32_t(reinterpret_cast<uintptr_t>(into));
    uint32_t cx = count;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "movw %w3, %%ds\n\t"
        "rep movsb\n\t"
        "popw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(segment)
        : "memory");
}

void PollBreak() { CheckBreak(); }
