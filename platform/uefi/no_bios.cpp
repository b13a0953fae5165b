// What the graphics module expects of a platform, on UEFI: no BIOS (the
// module's mode set is never called here), no real-mode memory.
#include "../far.h"
#include "../registers.h"

void CallInterrupt(uint8_t, Registers& regs) { regs.ax = 0xFFFF; }

FarPtr FarAddress(const void*, uint16_t) { return FarPtr{0, 0}; }

uint8_t FarLoad8(uint16_t, uint16_t) { return 0; }
