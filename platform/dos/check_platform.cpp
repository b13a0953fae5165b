// The self-check's platform under DOS: the PIT as a sub-millisecond clock,
// files through DOS handles, far reads, and the Ctrl-Break flag.
#include "../../check/check_platform.h"
#include "../far.h"
#include "dos.h"
#include "dos_text.h"
#include "full_int10.h"

// Each 32-bit register goes in with a known high half; a half that comes back
// otherwise is one the BIOS changed. Bits in the order EAX EBX ECX EDX ESI
// EDI EBP.
uint8_t CallVideoBiosWatchingHighHalves(Registers& regs) {
    static const uint16_t kMark[7] = {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3, 0xA5A5, 0xA7A7, 0xA6A6};
    auto with = [](uint16_t low, uint16_t high) { return uint32_t(high) << 16 | low; };
    FullRegisters full = {with(regs.ax, kMark[0]), with(regs.bx, kMark[1]), with(regs.cx, kMark[2]),
                          with(regs.dx, kMark[3]), with(regs.si, kMark[4]), with(regs.di, kMark[5]),
                          with(regs.bp, kMark[6]), regs.ds, regs.es, 0};
    FullInt10(&full);
    const uint32_t after[7] = {full.eax, full.ebx, full.ecx, full.edx, full.esi, full.edi, full.ebp};
    uint8_t changed = 0;
    for (uint8_t i = 0; i < 7; ++i) {
        if (uint16_t(after[i] >> 16) != kMark[i]) changed = uint8_t(changed | 1u << i);
    }
    regs.ax = uint16_t(full.eax);
    regs.bx = uint16_t(full.ebx);
    regs.cx = uint16_t(full.ecx);
    regs.dx = uint16_t(full.edx);
    regs.si = uint16_t(full.esi);
    regs.di = uint16_t(full.edi);
    regs.bp = uint16_t(full.ebp);
    regs.ds = full.ds;
    regs.es = full.es;
    regs.flags = full.flags;
    return changed;
}

namespace {

const uint16_t kPitCommand = 0x43, kPitChannel0 = 0x40;

uint16_t BiosTicks() {
    uint16_t ticks;
    __asm__ volatile("movw $0x40, %w0\n\tmovw %w0, %%gs\n\tmovw %%gs:0x6C, %w0" : "=r"(ticks));
    return ticks;
}

const uint16_t kStderr = 2;
uint16_t fileHandles[2];
bool writeFailed[2];
uint16_t writeHandle;
bool* writeFailure;  // where a short or failed write is noted; null: nowhere

void WriteToHandle(const char* bytes, uint16_t count) {
    FarPtr far = FarAddress(bytes, count);
    Registers regs = {};
    regs.ax = 0x4000;  // INT 21h 40h: write to handle
    regs.bx = writeHandle;
    regs.cx = count;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
    // CF on an error; fewer bytes than asked on a full disk.
    if (writeFailure && ((regs.flags & 1) || regs.ax != count)) *writeFailure = true;
}

}  // namespace

// Channel 0 as the BIOS runs it, untouched (reprogramming the system timer
// upset DOSBox's drawing): in mode 3 its count steps down by two, twice per
// tick, and the output pin, read with the status, tells the halves apart.
uint32_t TimerTicks() {
    for (;;) {
        uint16_t before = BiosTicks();
        OutByte(kPitCommand, 0xC2);  // read back channel 0: status and count
        uint8_t status = InByte(kPitChannel0);
        uint8_t low = InByte(kPitChannel0);
        uint8_t high = InByte(kPitChannel0);
        if (BiosTicks() != before) continue;  // the tick came between: again
        uint16_t elapsed = uint16_t(0 - uint16_t(low | high << 8));
        uint32_t into = elapsed;
        if (((status >> 1) & 3) == 3) {  // square wave: the first half has the pin high
            into = uint32_t(elapsed >> 1) + ((status & 0x80) ? 0u : 32768u);
        }
        return (uint32_t(before) << 16) + into;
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
    writeFailed[slot] = false;
    return true;
}

void OutputFileWrite(uint8_t slot, const char* text) {
    writeHandle = fileHandles[slot];
    writeFailure = &writeFailed[slot];
    WriteDosText(text, nullptr, WriteToHandle);
}

// Handle 2 is the console even where standard output is redirected.
void ErrorPrint(const char* line) {
    writeHandle = kStderr;
    writeFailure = nullptr;
    WriteDosText(line, nullptr, WriteToHandle);
    WriteDosText("\n", nullptr, WriteToHandle);
}

bool OutputFileClose(uint8_t slot) {
    Registers regs = {};
    regs.ax = 0x3E00;
    regs.bx = fileHandles[slot];
    DosCall(regs);
    return !(regs.flags & 1) && !writeFailed[slot];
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

// Ctrl-Break raises the flag; Ctrl-C waits in the keyboard buffer, where DOS
// would see it only on console input, which DCCHECK never asks for.
void PollBreak() {
    CheckBreak();
    Registers regs = {};
    regs.ax = 0x0100;  // INT 16h 01h: a key waiting? ZF clear if so
    CallInterrupt(0x16, regs);
    if ((regs.flags & 0x40) || LowByte(regs.ax) != 0x03) return;
    regs.ax = 0x0000;  // take it out of the buffer
    CallInterrupt(0x16, regs);
    BreakExit();
}
