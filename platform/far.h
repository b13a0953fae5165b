// Real-mode segment:offset addresses of buffers handed to the BIOS or to
// the block copies.
#pragma once
#include <stdint.h>

struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};

// The far address of a buffer of the program's own. size is the buffer's
// length; a platform that checks accesses uses it, DOS ignores it.
FarPtr FarAddress(const void* buffer, uint16_t size);

// One byte at segment:offset of real-mode memory.
uint8_t FarLoad8(uint16_t segment, uint16_t offset);
