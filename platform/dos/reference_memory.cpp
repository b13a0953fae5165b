// The computed reference's memory under DOS: the part of DCCHECK's own
// memory block above the CRC's tables. DOS (and the boot loader) gives the
// program the whole block the header asks for, all it can (its maximum is
// FFFFh paragraphs, as a COM program's), and the PSP's word at 2 says where
// that block ends (a shell whose transient part lay there loads it again
// at the exit, as after any program given all memory). The window stores
// need nothing of the platform: they go to the module's window segment,
// which the reference points at a slot.
#include "../reference_memory.h"

#include "../check_platform.h"
#include "dos.h"

namespace {

uint16_t firstSlot;       // the segment of slot 0
uint16_t slotParagraphs;

// The paragraphs from above the tables to the end of the program's block.
uint16_t FreeParagraphs(uint16_t& start) {
    uint16_t own = FarAddress(&firstSlot, 2).segment;  // the data segment
    uint16_t psp = ProgramSegmentPrefix();
    uint16_t end = uint16_t(FarLoad8(psp, 2) | FarLoad8(psp, 3) << 8);
    uint32_t from = uint32_t(own) + 0x1000 + kCrcTablesBytes / 16;
    start = uint16_t(from);
    return from < end ? uint16_t(end - from) : 0;
}

}  // namespace

uint16_t ReferenceSlots(uint32_t slotBytes, uint16_t most) {
    uint16_t paragraphs = FreeParagraphs(firstSlot);
    slotParagraphs = uint16_t(slotBytes / 16);
    uint16_t slots = uint16_t(paragraphs / slotParagraphs);
    return slots < most ? slots : most;
}

uint32_t ReferenceFreeBytes() {
    uint16_t start;
    return uint32_t(FreeParagraphs(start)) * 16;
}

uint16_t ReferenceSlotSegment(uint16_t slot) { return uint16_t(firstSlot + slot * slotParagraphs); }

void ReferenceSlotsClear(uint16_t count) {
    for (uint16_t slot = 0; slot < count; ++slot) {
        uint32_t di = 0, dwords = uint32_t(slotParagraphs) * 4;
        __asm__ volatile(
            "pushw %%es\n\t"
            "movw %w2, %%es\n\t"
            "rep stosl\n\t"
            "popw %%es"
            : "+D"(di), "+c"(dwords)
            : "r"(ReferenceSlotSegment(slot)), "a"(0u)
            : "memory");
    }
}

void ReferenceStoresTo(uint16_t, uint32_t) {}
void ReferenceStoresEnd() {}
