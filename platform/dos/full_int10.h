// INT 10h, or a far call into the video BIOS, with all of the 32-bit
// registers: for watching what a video BIOS changes, high halves included.
#pragma once
#include <stdint.h>

// The registers at the offsets the routine uses.
struct FullRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;  // 0, 4, 8, 12, 16, 20, 24
    uint16_t ds, es, flags;                      // 28, 30, 32
};

// The routines below, written in assembly: their argument on the stack.
typedef __attribute__((regparm(0))) void FullCall(FullRegisters* regs);

// Every register loaded from the block, INT 10h, every register stored back.
extern "C" __attribute__((regparm(0))) void FullInt10(FullRegisters* regs);
// The same around a far call to fullFarTarget (offset low, segment high).
// A routine that pops one word too many returns to fullFarLanding:CS, where
// the caller puts a far jump to fullFarOffByOne, which sets
// fullFarUnbalanced and ends the call as a return would.
extern "C" __attribute__((regparm(0))) void FullFarCall(FullRegisters* regs);
extern "C" void fullFarOffByOne();
extern "C" uint32_t fullFarTarget;
extern "C" uint16_t fullFarLanding;
extern "C" uint8_t fullFarUnbalanced;
