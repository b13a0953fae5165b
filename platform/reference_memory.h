// Memory of the program's own that DCCHECK draws its computed reference
// into: slots of one window's size each, and the module's window stores
// sent to one of them instead of video memory.
#pragma once
#include <stdint.h>

// Slots of slotBytes (1 KB to 64 KB, a multiple of 16) each that the
// program's own memory holds, at most most of them; 0 where not one fits.
uint16_t ReferenceSlots(uint32_t slotBytes, uint16_t most);
// The bytes free for slots, to say what was missing.
uint32_t ReferenceFreeBytes();
// Where slot starts (offset 0), for the slots ReferenceSlots last gave.
uint16_t ReferenceSlotSegment(uint16_t slot);
// Zeroes the first count slots.
void ReferenceSlotsClear(uint16_t count);

// From now on the module's window stores to segment land in its slot of
// bytes, or are dropped with bytes 0: the platform's part of it (DOS
// stores at the module's window segment as it is, the window clip drops).
void ReferenceStoresTo(uint16_t segment, uint32_t bytes);
// Stores go to video memory again.
void ReferenceStoresEnd();
