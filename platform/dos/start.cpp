// Start-up of the DOS programs: the entry, and the Ctrl-C and Ctrl-Break
// handlers that take the display back to the start mode.
#include "../console.h"
#include "../far.h"
#include "../vbe.h"
#include "dos.h"
#if defined(DCTEST_HOLD_SCREEN) && DCTEST_HOLD_SCREEN
#include "../check_platform.h"
#endif
#if DOS_BIOS_WATCHDOG
#include "watchdog.h"
#endif

extern "C" {
volatile uint8_t dosBreakPressed;
#if DOS_TWO_SEGMENTS
uint16_t dosPspSegment;
#endif
[[noreturn]] void DosMain();
[[noreturn]] void DosBreakExit();
void DosCtrlBreakHandler();
void DosCtrlCHandler();
}

// A COM program: DOS enters at 100h with CS = DS = ES = SS = the program's segment and SP
// near its end, with .bss not cleared. The compiled code addresses memory
// through 32-bit registers, so the high halves of ESP and EBP must be zero,
// and it expects the direction flag clear.
//
// INT 1Bh (Ctrl-Break) comes from inside the keyboard interrupt with any DS:
// it only raises the flag. INT 23h (Ctrl-C) comes from DOS with the
// program's own registers, where DOS functions may be called: it ends the
// program at once.
#if DOS_TWO_SEGMENTS
// Two segments (an MZ executable): DOS enters with DS = ES = the PSP and
// SS:SP at the top of the data segment. The handlers find the data segment
// in a word of the code segment, the one segment they can count on.
__asm__(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movw %es, %bx
    movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %cs:dosDataSegment
    movzwl %sp, %esp
    xorl %ebp, %ebp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %bx, dosPspSegment
    calll DosMain

dosDataSegment:
    .word 0

    .text
    .globl DosCtrlBreakHandler
DosCtrlBreakHandler:
    pushw %ds
    movw %cs:dosDataSegment, %ds
    movb $1, dosBreakPressed
    popw %ds
    iretw

    .globl DosCtrlCHandler
DosCtrlCHandler:
    cld
    movw %cs:dosDataSegment, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    calll DosBreakExit
)");
#else
__asm__(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    xorl %ebp, %ebp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll DosMain

    .text
    .globl DosCtrlBreakHandler
DosCtrlBreakHandler:
    movb $1, %cs:dosBreakPressed
    iretw

    .globl DosCtrlCHandler
DosCtrlCHandler:
    cld
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    movzwl %sp, %esp
    calll DosBreakExit
)");
#endif

namespace {

uint16_t startMode;     // VBE mode number, or BIOS mode when startModeVbe is false
bool startModeVbe;
FarPtr oldBreakVector;  // INT 1Bh as DOS had it
bool breakHandlerSet;

uint16_t CurrentMode(bool vbe) {
    Registers regs = {};
    if (vbe) {
        regs.ax = kVbeGetMode;
        CallInterrupt(0x10, regs);
        return regs.bx;
    }
    regs.ax = 0x0F00;  // BIOS: get video mode into AL
    CallInterrupt(0x10, regs);
    return LowByte(regs.ax) & 0x7F;  // bit 7: the screen was kept at the switch
}

void SetVector(uint8_t number, FarPtr handler) {
    Registers regs = {};
    regs.ax = uint16_t(0x2500 | number);
    regs.ds = handler.segment;
    regs.dx = handler.offset;
    DosCall(regs);
}

FarPtr GetVector(uint8_t number) {
    Registers regs = {};
    regs.ax = uint16_t(0x3500 | number);
    DosCall(regs);
    return FarPtr{regs.bx, regs.es};
}

void InstallBreakHandlers() {
    Registers regs = {};
    regs.ax = kVbeGetMode;
    CallInterrupt(0x10, regs);
    startModeVbe = regs.ax == kVbeOk;
    startMode = startModeVbe ? regs.bx : CurrentMode(false);

    oldBreakVector = GetVector(0x1B);
    SetVector(0x1B, CodeAddress(DosCtrlBreakHandler));
    breakHandlerSet = true;
    SetVector(0x23, CodeAddress(DosCtrlCHandler));  // DOS restores it at exit
}

// Only when the mode has changed, so that a break in the text dialogue
// leaves the screen as it is.
void RestoreStartMode() {
    if (CurrentMode(startModeVbe) == startMode) return;
    Registers regs = {};
    if (startMode < 0x100) {
        regs.ax = startMode;  // BIOS: set video mode AL
    } else {
        regs.ax = kVbeSetMode;
        regs.bx = startMode;
    }
    CallInterrupt(0x10, regs);
}

}  // namespace

void RemoveBreakHandlers() {
#if defined(DCTEST_HOLD_SCREEN) && DCTEST_HOLD_SCREEN
    ConsoleOffScreen(false);  // a Ctrl-C in the middle of a line kept off the screen
#endif
    if (breakHandlerSet) SetVector(0x1B, oldBreakVector);
    breakHandlerSet = false;
#if DOS_BIOS_WATCHDOG
    RemoveBiosWatchdog();
#endif
}

void BreakExit() {
    SpeakerOff();
    RestoreStartMode();
    ExitProgram(1);
}

void DosBreakExit() { BreakExit(); }

void DosMain() {
    InstallBreakHandlers();
    RunProgram();
    ExitProgram(0);
}
