// What the DOS platform's files share.
#pragma once
#include <stdint.h>

#include "../far.h"
#include "../registers.h"

// Set to 1 by the Ctrl-Break handler, which runs inside the keyboard
// interrupt and so may not end the program itself.
extern "C" volatile uint8_t dosBreakPressed;

// Ctrl-C or Ctrl-Break: puts the start mode back, silences the speaker and
// ends the program with status 1.
[[noreturn]] void BreakExit();

// Ends the run if Ctrl-Break was pressed; called wherever the program waits.
inline void CheckBreak() {
    if (dosBreakPressed) BreakExit();
}

// The program's segment prefix: the data segment of a COM program; in two
// segments, the one DOS gave in ES at the entry.
#if DOS_TWO_SEGMENTS
extern "C" uint16_t dosPspSegment;
inline uint16_t ProgramSegmentPrefix() { return dosPspSegment; }
#else
inline uint16_t ProgramSegmentPrefix() {
    uint16_t segment;
    __asm__("movw %%ds, %0" : "=r"(segment));
    return segment;
}
#endif

// A routine's far address, for an interrupt vector: in two segments the code
// has a segment of its own.
inline FarPtr CodeAddress(void (*routine)()) {
#if DOS_TWO_SEGMENTS
    uint16_t cs;
    __asm__("movw %%cs, %0" : "=r"(cs));
    return FarPtr{uint16_t(reinterpret_cast<uintptr_t>(routine)), cs};
#else
    return FarAddress(reinterpret_cast<const void*>(routine), 1);
#endif
}

// DCCHECK's CRC tables take this much just above the data segment.
const uint32_t kCrcTablesBytes = 16 * 1024;

// Puts back the Ctrl-Break vector, which DOS does not restore at exit.
void RemoveBreakHandlers();

// INT 21h with regs.
inline void DosCall(Registers& regs) { CallInterrupt(0x21, regs); }

inline void OutByte(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

inline uint8_t InByte(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}
