// What the linear checks share: the mode set either way (bit 14 or not,
// memory kept or not), and signatures written one way and read another.
#pragma once
#include <stdint.h>

#include "check.h"

const uint32_t kBlockBytes = 65536;

// VBE 02h for the mode under check with bits added (kModeLinear,
// kModeKeepMemory); where the windows stand after it is left unknown.
// false: f failed with what VBE 02h returned.
bool SetModeWith(uint16_t bits, Finding& f);
// The mode back as the banked checks had it, memory kept.
void SetBankedAgain();

// 4 bytes at offset of the buffer (from PhysBasePtr).
void LinearPut(uint32_t offset, const uint8_t bytes[4]);
void LinearGet(uint32_t offset, uint8_t got[4]);

// Signatures k and k + 1 at the start and end of every 64 KB of the page,
// written through the buffer (or the window) with the mode set for it, then
// read through the buffer (or the window), the mode set again, memory
// kept, where that is the other way. false: f failed with the first that
// differs.
bool WrittenAndRead(bool writeLinear, bool readLinear, uint8_t k, Finding& f);

// The CRC of the visible page read through the buffer, as the window's
// read-back computes it.
uint32_t LinearPageCrc();
