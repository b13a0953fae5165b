// The self-check's platform under DOS: the PIT as a sub-millisecond clock,
// files through DOS handles, far reads, and the Ctrl-Break flag.
#include "../../check/check_platform.h"
#include "../far.h"
#include "dos.h"
#include "dos_text.h"

extern "C" void DosInterruptWatch(Registers* regs);
extern "C" uint32_t dosWatched[7];  // EAX EBX ECX EDX ESI EDI EBP after the INT
uint32_t dosWatched[7];

// As DosInterrupt (bios_call.cpp) for INT 10h, but each 32-bit register
// goes in with a known high half, and all of them are kept in dosWatched on
// the way out before the caller's registers are put back. The INT is fixed,
// not patched: no second piece of self-modified code.
__asm__(R"(
    .text
    .globl DosInterruptWatch
DosInterruptWatch:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movl 44(%esp), %esi
    pushl %esi
    jmp 1f
1:
    movw 16(%esi), %es
    movl $0xA7A70000, %edi
    movw 12(%esi), %di
    movl $0xA6A60000, %ebp
    movw 8(%esi), %bp
    movl $0xA3A30000, %edx
    movw 6(%esi), %dx
    movl $0xA2A20000, %ecx
    movw 4(%esi), %cx
    movl $0xA1A10000, %ebx
    movw 2(%esi), %bx
    movl $0xA0A00000, %eax
    movw 0(%esi), %ax
    pushw 14(%esi)
    pushw 10(%esi)
    movl $0xA5A50000, %esi
    popw %si
    popw %ds
    int $0x10
    pushfw
    pushw %ds
    pushl %esi
    movw %cs, %si
    movw %si, %ds
    movl %eax, dosWatched
    movl %ebx, dosWatched+4
    movl %ecx, dosWatched+8
    movl %edx, dosWatched+12
    movl %edi, dosWatched+20
    movl %ebp, dosWatched+24
    popl %esi
    movl %esi, dosWatched+16
    movzwl %sp, %esp
    movl 4(%esp), %esi
    movw %ax, 0(%esi)
    movw %bx, 2(%esi)
    movw %cx, 4(%esi)
    movw %dx, 6(%esi)
    movw %bp, 8(%esi)
    movw dosWatched+16, %ax
    movw %ax, 10(%esi)
    popw 14(%esi)
    movw %di, 12(%esi)
    movw %es, 16(%esi)
    popw 18(%esi)
    addl $4, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    cld
    retl
)");

uint8_t CallVideoBiosWatchingHighHalves(Registers& regs) {
    DosInterruptWatch(&regs);
    static const uint16_t kSet[7] = {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3, 0xA5A5, 0xA7A7, 0xA6A6};
    uint8_t changed = 0;
    for (uint8_t i = 0; i < 7; ++i) {
        if (uint16_t(dosWatched[i] >> 16) != kSet[i]) changed = uint8_t(changed | 1u << i);
    }
    return changed;
}

namespace {

const uint16_t kPitCommand = 0x43, kPitChannel0 = 0x40;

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
