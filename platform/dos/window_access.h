// Window memory on a real PC: stores at winSegment:offset through a segment
// register. FS serves single stores; runs use REP STOSW/MOVSW with ES (and DS
// for the source), saved and restored around them, since compiled code
// assumes DS = ES = SS. A word store never crosses offset FFFFh, where a
// 386 faults.
#pragma once
#include <stdint.h>

#include "../far.h"

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    __asm__ volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
                     :
                     : "r"(segment), "q"(value), "r"(uint32_t(offset))
                     : "memory");
}

// count bytes of word's pattern (low byte first) from offset on; offset +
// count is at most 65536, so the words end at FFFFh at the latest.
inline void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count) {
    uint32_t di = offset;
    uint32_t words = count / 2;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosw\n\t"
        "testb $1, %b4\n\t"
        "jz 1f\n\t"
        "stosb\n"
        "1:\n\t"
        "popw %%es"
        : "+D"(di), "+c"(words)
        : "a"(word), "r"(segment), "q"(uint8_t(count))
        : "memory", "cc");
}

// count bytes (at most 65536 - offset) from source, whose offset wraps in its
// segment: the copy is split where it does, as a word read at FFFFh faults.
inline void WindowCopyRun(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t di = offset;
    uint32_t si = source.offset;
    uint32_t words = count / 2;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movw %w4, %%ds\n\t"
        "rep movsw\n\t"
        "testb $1, %b5\n\t"
        "jz 1f\n\t"
        "movsb\n"
        "1:\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+D"(di), "+S"(si), "+c"(words)
        : "a"(segment), "d"(source.segment), "b"(uint8_t(count))
        : "memory", "cc");
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t beforeWrap = 0x10000u - source.offset;
    if (count <= beforeWrap) {
        WindowCopyRun(segment, offset, source, count);
        return;
    }
    WindowCopyRun(segment, offset, source, beforeWrap);
    WindowCopyRun(segment, uint16_t(offset + beforeWrap), FarPtr{0, source.segment},
                  count - beforeWrap);
}
