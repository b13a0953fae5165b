// The read-back's CRC under DOS: slicing by 16, sixteen table lookups for
// 16 bytes, each a byte load and an XOR with 32-bit registers, two blocks a
// loop turn (four would be 1.3 KB more of a full segment for 0.03
// instructions a byte): about two instructions a byte.
#include "../check_platform.h"
#include "../far.h"
#include "dos.h"
#include "window_access.h"

namespace {

// slices[k][b], the CRC step of byte b followed by k zero bytes, at offset
// (k * 256 + b) * 4 of this segment: the 16 KB just above the data
// segment's 64 KB, which DOS gives the program with the rest of memory
// (slices[0] is crc32.cpp's table). Built at the first call; 0 where memory
// ends too soon, and the CRC goes a bit at a time.
uint16_t slicesSegment;
bool slicesTried;

// One byte's CRC step without a table.
uint32_t BitSteps(uint32_t c) {
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

// slices[0][b].
uint32_t TableStep(uint8_t b) {
    uint32_t value;
    __asm__ volatile("movw %1, %%gs\n\tmovl %%gs:(,%2,4), %0" : "=r"(value) : "m"(slicesSegment), "r"(uint32_t(b)));
    return value;
}

void BuildSlices() {
    slicesTried = true;
    uint16_t own = FarAddress(&slicesSegment, 2).segment, psp = ProgramSegmentPrefix();
    uint16_t memoryEnd = uint16_t(FarLoad8(psp, 2) | FarLoad8(psp, 3) << 8);  // the PSP's word at 2
    uint16_t segment = uint16_t(own + 0x1000);
    if (segment < own || memoryEnd < segment || uint32_t(memoryEnd - segment) < kCrcTablesBytes / 16) return;
    for (uint16_t b = 0; b < 256; ++b) WindowStore32(segment, uint16_t(b * 4), BitSteps(b));
    slicesSegment = segment;
    for (uint16_t b = 0; b < 256; ++b) {
        uint32_t c = TableStep(uint8_t(b));
        for (uint16_t k = 1; k < 16; ++k) {
            c = TableStep(uint8_t(c)) ^ (c >> 8);
            WindowStore32(segment, uint16_t((k * 256 + b) * 4), c);
        }
    }
}

// The inverted CRC over count bytes a byte at a time, masked as
// Crc32Masked masks them.
uint32_t ByteSteps(uint32_t crc, const uint8_t* bytes, uint16_t count, uint16_t mask) {
    const uint8_t masks[2] = {uint8_t(mask), uint8_t(mask >> 8)};
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t index = uint8_t(crc ^ (bytes[i] & masks[i & 1]));
        crc = (slicesSegment ? TableStep(index) : BitSteps(index)) ^ (crc >> 8);
    }
    return crc;
}

// The loops address a block as d(%esi,%ecx): ESI is the end of the bytes
// and ECX counts up from minus their length to 0, so that one ADD steps and
// ends the loop.

// Byte k of the block at d through the table of the 15 - k bytes after it.
#define CRC_SLICE(d, k) "movb " #d "+" #k "(%%esi,%%ecx), %%bl\n\txorl %%gs:(15-" #k ")*1024(,%%ebx,4), %%edx\n\t"
// The CRC so far goes into the block's first 4 bytes (the bytes are
// scratch), then each byte through its table.
#define CRC_BLOCK(d)                                                                                   \
    "xorl %%edx, " #d "(%%esi,%%ecx)\n\t"                                                              \
    "movb " #d "(%%esi,%%ecx), %%bl\n\t"                                                               \
    "movl %%gs:15*1024(,%%ebx,4), %%edx\n\t" CRC_SLICE(d, 1) CRC_SLICE(d, 2) CRC_SLICE(d, 3)          \
        CRC_SLICE(d, 4) CRC_SLICE(d, 5) CRC_SLICE(d, 6) CRC_SLICE(d, 7) CRC_SLICE(d, 8) CRC_SLICE(d, 9) \
            CRC_SLICE(d, 10) CRC_SLICE(d, 11) CRC_SLICE(d, 12) CRC_SLICE(d, 13) CRC_SLICE(d, 14)       \
                CRC_SLICE(d, 15)
// The mask ANDed with the block's four dwords.
#define MASK_BLOCK(d)                                                                                  \
    "andl %%eax, " #d "(%%esi,%%ecx)\n\tandl %%eax, " #d "+4(%%esi,%%ecx)\n\t"                         \
    "andl %%eax, " #d "+8(%%esi,%%ecx)\n\tandl %%eax, " #d "+12(%%esi,%%ecx)\n\t"

// The inverted CRC over turns (at least 1) of 32 bytes from bytes on; the
// bytes are changed. mask: ANDed with each dword first, unless all ones.
uint32_t SliceTurns(uint32_t crc, uint8_t* bytes, uint16_t turns, uint32_t mask) {
    uint32_t length = uint32_t(turns) * 32;
    uint32_t end = uint32_t(reinterpret_cast<uintptr_t>(bytes)) + length;
    uint32_t at = 0 - length;
    uint32_t index = 0;  // EBX: the high 24 bits stay 0
    if (mask == 0xFFFFFFFFu) {
        __asm__ volatile("movw %4, %%gs\n"
                         "1:\n\t" CRC_BLOCK(0) CRC_BLOCK(16)
                         "addl $32, %%ecx\n\t"
                         "jnz 1b"
                         : "+d"(crc), "+c"(at), "+b"(index)
                         : "S"(end), "m"(slicesSegment)
                         : "memory", "cc");
    } else {
        __asm__ volatile("movw %5, %%gs\n"
                         "1:\n\t" MASK_BLOCK(0) CRC_BLOCK(0) MASK_BLOCK(16) CRC_BLOCK(16)
                         "addl $32, %%ecx\n\t"
                         "jnz 1b"
                         : "+d"(crc), "+c"(at), "+b"(index)
                         : "S"(end), "a"(mask), "m"(slicesSegment)
                         : "memory", "cc");
    }
    return crc;
}

}  // namespace

uint32_t PlatformCrc32(uint32_t crc, uint8_t* bytes, uint16_t count, uint16_t mask) {
    if (!slicesTried) BuildSlices();
    uint16_t turns = slicesSegment ? uint16_t(count / 32) : 0;
    crc = ~crc;
    if (turns != 0) crc = SliceTurns(crc, bytes, turns, uint32_t(mask) * 0x10001u);
    // The last bytes: of a row's end or the page's, as parts are granules.
    return ~ByteSteps(crc, bytes + turns * 32, uint16_t(count - turns * 32), mask);
}
