// Software interrupts and far addresses in real mode.
#include "../far.h"
#include "../registers.h"

// Its argument on the stack, whatever the build passes in registers.
extern "C" __attribute__((regparm(0))) void DosInterrupt(Registers* regs);
extern "C" uint8_t dosInterruptNumber;

// The segment register that holds the program's data segment whatever DS is:
// SS in two segments; CS, the one segment, in a COM program.
#if DOS_TWO_SEGMENTS
#define DOS_OWN_DATA "%ss"
#else
#define DOS_OWN_DATA "%cs"
#endif

// DCCHECK holds its video BIOS calls to a time limit (watchdog.h).
#if DOS_BIOS_WATCHDOG
#include "watchdog.h"
#define WATCH_ARM WATCH_ARM_ASM("dosInterruptResume")
#define WATCH_DISARM WATCH_DISARM_ASM
#else
#define WATCH_ARM ""
#define WATCH_DISARM ""
#endif

// DosInterrupt(regs): loads the block into the registers, issues the INT
// whose number was patched into dosInterruptNumber, and stores the registers
// back. Video BIOSes differ in what they clobber (some change BP and the high
// halves of EAX, EBX and EDX on VBE calls), so every 32-bit register and the
// segment registers are saved around the call. The block's offsets follow
// Registers: ax 0, bx 2, cx 4, dx 6, bp 8, si 10, di 12, ds 14, es 16,
// flags 18.
__asm__(R"(
    .text
    .globl DosInterrupt
DosInterrupt:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movl 44(%esp), %esi
    pushl %esi
    jmp 1f              # a jump after the patched byte empties the prefetch queue of 386/486
1:
    movw 16(%esi), %es
    movw 12(%esi), %di
    movw 8(%esi), %bp
    movw 6(%esi), %dx
    movw 4(%esi), %cx
    movw 2(%esi), %bx
    movw 0(%esi), %ax
    pushw 14(%esi)
    movw 10(%esi), %si
    popw %ds
    )" WATCH_ARM R"(
    .byte 0xCD          # INT imm8
    .globl dosInterruptNumber
dosInterruptNumber:
    .byte 0x00
dosInterruptResume:
    )" WATCH_DISARM R"(
    pushfw
    pushw %ds
    pushw %si
    movw )" DOS_OWN_DATA R"(, %si
    movw %si, %ds
    movzwl %sp, %esp
    movl 6(%esp), %esi
    movw %ax, 0(%esi)
    movw %bx, 2(%esi)
    movw %cx, 4(%esi)
    movw %dx, 6(%esi)
    movw %bp, 8(%esi)
    popw 10(%esi)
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

void CallInterrupt(uint8_t number, Registers& regs) {
#if DOS_BIOS_WATCHDOG
    if (!WatchArm(number, regs, false)) {
        regs.ax = 0xFFFF;
        return;
    }
#endif
    // The INT's operand is patched in place, in the code segment.
#if DOS_TWO_SEGMENTS
    __asm__ volatile("movb %0, %%cs:dosInterruptNumber" : : "q"(number) : "memory");
#else
    *static_cast<volatile uint8_t*>(&dosInterruptNumber) = number;
#endif
    DosInterrupt(&regs);
}

static uint16_t DataSegment() {
    uint16_t segment;
    __asm__("movw %%ds, %0" : "=r"(segment));
    return segment;
}

FarPtr FarAddress(const void* buffer, uint16_t /*size*/) {
    return FarPtr{uint16_t(reinterpret_cast<uintptr_t>(buffer)), DataSegment()};
}

uint8_t FarLoad8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    __asm__ volatile("movw %w1, %%gs\n\tmovb %%gs:(%2), %0"
                     : "=q"(value)
                     : "r"(segment), "r"(uint32_t(offset))
                     : "memory");
    return value;
}
