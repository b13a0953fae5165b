// The read-back's CRC under DOS: slicing by 16, sixteen table lookups for
// 16 bytes, each a byte load and an XOR with 32-bit registers, four blocks a
// loop turn: about two instructions a byte.
#include "../../check/check_platform.h"
#include "../../check/crc32.h"

namespace {

// slices[k][b]: the CRC step of byte b followed by k zero bytes. Built at the
// first call (16 KB of .bss: the COM file stays small).
uint32_t slices[16][256];
bool slicesReady;

void BuildSlices() {
    const uint32_t* table = Crc32Table();
    for (uint16_t b = 0; b < 256; ++b) {
        uint32_t c = table[b];
        slices[0][b] = c;
        for (uint16_t k = 1; k < 16; ++k) {
            c = table[c & 0xFF] ^ (c >> 8);
            slices[k][b] = c;
        }
    }
    slicesReady = true;
}

// The loops address a block as d(%esi,%ecx): ESI is the end of the bytes
// and ECX counts up from minus their length to 0, so that one ADD steps and
// ends the loop.

// Byte k of the block at d through the table of the 15 - k bytes after it.
#define CRC_SLICE(d, k) "movb " #d "+" #k "(%%esi,%%ecx), %%bl\n\txorl (15-" #k ")*1024(%%edi,%%ebx,4), %%edx\n\t"
// The CRC so far goes into the block's first 4 bytes (the bytes are
// scratch), then each byte through its table.
#define CRC_BLOCK(d)                                                                                   \
    "xorl %%edx, " #d "(%%esi,%%ecx)\n\t"                                                              \
    "movb " #d "(%%esi,%%ecx), %%bl\n\t"                                                               \
    "movl 15*1024(%%edi,%%ebx,4), %%edx\n\t" CRC_SLICE(d, 1) CRC_SLICE(d, 2) CRC_SLICE(d, 3)          \
        CRC_SLICE(d, 4) CRC_SLICE(d, 5) CRC_SLICE(d, 6) CRC_SLICE(d, 7) CRC_SLICE(d, 8) CRC_SLICE(d, 9) \
            CRC_SLICE(d, 10) CRC_SLICE(d, 11) CRC_SLICE(d, 12) CRC_SLICE(d, 13) CRC_SLICE(d, 14)       \
                CRC_SLICE(d, 15)
// The mask ANDed with the block's four dwords.
#define MASK_BLOCK(d)                                                                                  \
    "andl %%eax, " #d "(%%esi,%%ecx)\n\tandl %%eax, " #d "+4(%%esi,%%ecx)\n\t"                         \
    "andl %%eax, " #d "+8(%%esi,%%ecx)\n\tandl %%eax, " #d "+12(%%esi,%%ecx)\n\t"

// The inverted CRC over turns (at least 1) of 64 bytes from bytes on; the
// bytes are changed. mask: ANDed with each dword first, unless all ones.
uint32_t SliceTurns(uint32_t crc, uint8_t* bytes, uint16_t turns, uint32_t mask) {
    uint32_t length = uint32_t(turns) * 64;
    uint32_t end = uint32_t(reinterpret_cast<uintptr_t>(bytes)) + length;
    uint32_t at = 0 - length;
    uint32_t index = 0;  // EBX: the high 24 bits stay 0
    if (mask == 0xFFFFFFFFu) {
        __asm__ volatile("1:\n\t" CRC_BLOCK(0) CRC_BLOCK(16) CRC_BLOCK(32) CRC_BLOCK(48)
                         "addl $64, %%ecx\n\t"
                         "jnz 1b"
                         : "+d"(crc), "+c"(at), "+b"(index)
                         : "S"(end), "D"(slices)
                         : "memory", "cc");
    } else {
        __asm__ volatile("1:\n\t" MASK_BLOCK(0) CRC_BLOCK(0) MASK_BLOCK(16) CRC_BLOCK(16)
                         MASK_BLOCK(32) CRC_BLOCK(32) MASK_BLOCK(48) CRC_BLOCK(48)
                         "addl $64, %%ecx\n\t"
                         "jnz 1b"
                         : "+d"(crc), "+c"(at), "+b"(index)
                         : "S"(end), "D"(slices), "a"(mask)
                         : "memory", "cc");
    }
    return crc;
}

}  // namespace

uint32_t PlatformCrc32(uint32_t crc, uint8_t* bytes, uint16_t count, uint16_t mask) {
    if (!slicesReady) BuildSlices();
    uint16_t turns = uint16_t(count / 64);
    if (turns != 0) crc = ~SliceTurns(~crc, bytes, turns, uint32_t(mask) * 0x10001u);
    // The last bytes: of a row's end or the page's, as parts are granules.
    uint16_t rest = uint16_t(count % 64u);
    return rest ? Crc32Masked(crc, bytes + turns * 64, rest, mask) : crc;
}
