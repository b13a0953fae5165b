// DCCHECK's time limit on video BIOS calls under DOS: the timer interrupt
// counts the ticks of the call under way and, when they run out, takes the
// program back to the point after the call, on the stack it had there.
#pragma once
#include <stdint.h>

#include "../registers.h"

// The timer's INT 08h handler in and out (out: at every exit of the
// program), and an INT 24h that fails a DOS call on a critical error
// rather than let DOS end the program with the timer hooked.
void InstallBiosWatchdog();
void RemoveBiosWatchdog();

// Before a call through the watched entries (DosInterrupt, FullInt10,
// FullFarCall): arms the limit for a video BIOS call (INT 10h or the window
// function) and notes its registers; other interrupts run unwatched. false:
// the BIOS hung before, and the call must not be made.
bool WatchArm(uint8_t number, const Registers& regs, bool windowFunction);

extern "C" {
// Ticks left for the call under way (0: none); what the next call arms
// with; ESP and the code offset to resume at. The entries' assembly uses them.
extern volatile uint8_t watchTicks;
extern uint8_t watchArm;
extern uint32_t watchStack;
extern uint16_t watchResume;
}

// The assembly around the INT or far call of a watched entry: ARM before it
// with the label the call returns to, DISARM at that label. SS is the data
// segment whatever DS is.
#define WATCH_ARM_ASM(resume)             \
    "pushw %ax\n\t"                       \
    "movb %ss:watchArm, %al\n\t"          \
    "movb %al, %ss:watchTicks\n\t"        \
    "popw %ax\n\t"                        \
    "movl %esp, %ss:watchStack\n\t"       \
    "movw $" resume ", %ss:watchResume\n\t"
#define WATCH_DISARM_ASM "movb $0, %ss:watchTicks\n\t"
