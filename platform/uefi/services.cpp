// What the graphics module and the compiler expect of a platform, on UEFI:
// no BIOS (the module's mode set is never called here), no real-mode
// memory, and the C library's memory routines gcc may call.
#include <stddef.h>

#include "../far.h"
#include "../registers.h"
#include "uefi.h"

void CallInterrupt(uint8_t, Registers& regs) { regs.ax = 0xFFFF; }

FarPtr FarAddress(const void*, uint16_t) { return FarPtr{0, 0}; }

uint8_t FarLoad8(uint16_t, uint16_t) { return 0; }

extern "C" void* memset(void* to, int value, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < count; ++i) p[i] = uint8_t(value);
    return to;
}

extern "C" void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(to);
    const uint8_t* q = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < count; ++i) p[i] = q[i];
    return to;
}
