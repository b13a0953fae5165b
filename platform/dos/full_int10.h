// INT 10h with all of the 32-bit registers: for watching what a video BIOS
// changes, high halves included.
#pragma once
#include <stdint.h>

// The registers at the offsets the routine uses.
struct FullRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;  // 0, 4, 8, 12, 16, 20, 24
    uint16_t ds, es, flags;                      // 28, 30, 32
};

// Every register loaded from the block, INT 10h, every register stored back.
extern "C" void FullInt10(FullRegisters* regs);
