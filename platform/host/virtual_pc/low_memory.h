// The fixed parts of the virtual PC's first megabyte that a program may read:
// the interrupt vectors and the BIOS data area, and the ROM area where the
// video BIOS keeps its strings, mode list and entry points.
#pragma once
#include <stdint.h>

const uint32_t kLowMemoryBytes = 0x600;    // 0000:0000 to 0000:05FF
const uint32_t kRomAreaStart = 0xC0000;    // C000:0000
const uint32_t kRomAreaBytes = 0x40000;    // to the end of the first megabyte

uint8_t* HostLowMemory();
uint8_t* HostRomArea();

// Bytes a buffer at segment:offset has from offset on (a buffer handed out
// by FarAddress, or low memory); 0 where there is none or it is ROM.
uint32_t HostFarRoom(uint16_t segment, uint16_t offset);

// Memory the program owns beyond its buffers (the self-check's computed
// reference): size bytes at base (null: none) as block index, at the
// segment returned (0: no such block), offsets from 0.
uint16_t HostOwnBlock(uint16_t index, uint8_t* base, uint32_t size);

inline uint32_t LinearOf(uint32_t farPointer) { return (farPointer >> 16) * 16 + (farPointer & 0xFFFF); }

// Where the virtual video BIOS keeps its own parts in its ROM, as far
// pointers (segment << 16 | offset).
const uint32_t kRomOem = 0xC0008000;             // the OEM string
const uint32_t kRomWindowFunction = 0xC0008080;  // the window function's entry
const uint32_t kRomVideoEntry = 0xC0008100;      // INT 10h
const uint32_t kRomFont8x8 = 0xC0008200;
const uint32_t kRomFont8x16 = 0xC0008A00;
const uint32_t kRomModeList = 0xC000A000;        // room for 1024 entries
const uint32_t kRomProtectedModeTable = 0xC000B000;
