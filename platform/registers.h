// Software-interrupt call with a register block: how the program reaches
// the video and keyboard BIOS.
#pragma once
#include <stdint.h>

// The processor registers a BIOS call takes and returns, in this order.
struct Registers {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};

// Loads ax..es into the processor, issues INT number, and writes all ten
// fields back as the interrupt returned them (flags included).
void CallInterrupt(uint8_t number, Registers& regs);

inline uint8_t HighByte(uint16_t word) { return uint8_t(word >> 8); }
inline uint8_t LowByte(uint16_t word) { return uint8_t(word); }
