// Window memory on a real PC: stores at winSegment:offset through a segment
// register. FS serves single stores; runs use REP STOSD/MOVSD with ES (and DS
// for the source), saved and restored around them, since compiled code
// assumes DS = ES = SS. A word or dword store never crosses offset FFFFh,
// where a 386 faults.
#pragma once
#include <stdint.h>

#include "../far.h"

// DCCHECK's build with DCTEST_WINDOW_CLIP 1 drops the stores that the
// window clip says are not for the window shown (../window_clip.h);
// DCTEST's has no clip.
#if defined(DCTEST_WINDOW_CLIP) && DCTEST_WINDOW_CLIP
#include "../window_clip.h"
#define WINDOW_CLIP_DROPS() \
    if (windowClip.dropping) return
#else
#define WINDOW_CLIP_DROPS() \
    do {                    \
    } while (0)
#endif

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    WINDOW_CLIP_DROPS();
    __asm__ volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
                     :
                     : "r"(segment), "q"(value), "r"(uint32_t(offset))
                     : "memory");
}

// A pixel's 2 or 3 bytes: one word store, and a byte for the third.
inline void WindowStorePixel(uint16_t segment, uint16_t offset, uint32_t bytes, uint16_t count) {
    WINDOW_CLIP_DROPS();
    __asm__ volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
                     :
                     : "r"(segment), "r"(uint16_t(bytes)), "r"(uint32_t(offset))
                     : "memory");
    if (count == 3) {
        __asm__ volatile("movb %b0, %%fs:2(%1)" : : "q"(uint8_t(bytes >> 16)), "r"(uint32_t(offset)) : "memory");
    }
}

// count bytes of word's pattern (low byte first) from offset on; offset +
// count is at most 65536, so the stores end at FFFFh at the latest. A word
// first when that aligns the dwords, then REP STOSD of the word doubled.
inline void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count) {
    WINDOW_CLIP_DROPS();
    uint32_t di = offset;
    uint32_t n = count;
    uint32_t bytes;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "testw $2, %%di\n\t"
        "jz 1f\n\t"
        "cmpl $2, %%ecx\n\t"
        "jb 1f\n\t"
        "stosw\n\t"
        "subl $2, %%ecx\n"
        "1:\n\t"
        "movl %%ecx, %%edx\n\t"
        "shrl $2, %%ecx\n\t"
        "rep stosl\n\t"
        "testb $2, %%dl\n\t"
        "jz 2f\n\t"
        "stosw\n"
        "2:\n\t"
        "testb $1, %%dl\n\t"
        "jz 3f\n\t"
        "stosb\n"
        "3:\n\t"
        "popw %%es"
        : "+D"(di), "+c"(n), "=&d"(bytes)
        : "a"(word * 0x00010001u), "r"(segment)
        : "memory", "cc");
}

// A dword at offset (offset + 4 at most 65536).
inline void WindowStore32(uint16_t segment, uint16_t offset, uint32_t value) {
    __asm__ volatile("movw %w0, %%fs\n\tmovl %1, %%fs:(%2)"
                     :
                     : "r"(segment), "r"(value), "r"(uint32_t(offset))
                     : "memory");
}

// count bytes of the pixel's three bytes repeated from offset on: four
// pixels a loop turn as three dword stores, then the last bytes one by one.
inline void WindowFill3(uint16_t segment, uint16_t offset, uint32_t pixel, uint32_t count) {
    WINDOW_CLIP_DROPS();
    uint32_t b0 = pixel & 0xFF, b1 = pixel >> 8 & 0xFF, b2 = pixel >> 16 & 0xFF;
    uint32_t d0 = b0 | b1 << 8 | b2 << 16 | b0 << 24;
    uint32_t d1 = b1 | b2 << 8 | b0 << 16 | b1 << 24;
    uint32_t d2 = b2 | b0 << 8 | b1 << 16 | b2 << 24;
    uint32_t di = offset;
    uint32_t turns = count / 12;
    if (turns != 0) {
        __asm__ volatile(
            "movw %w2, %%fs\n"
            "1:\n\t"
            "movl %3, %%fs:(%0)\n\t"
            "movl %4, %%fs:4(%0)\n\t"
            "movl %5, %%fs:8(%0)\n\t"
            "addl $12, %0\n\t"
            "decl %1\n\t"
            "jnz 1b"
            : "+r"(di), "+r"(turns)
            : "r"(segment), "r"(d0), "r"(d1), "r"(d2)
            : "memory", "cc");
    }
    // The last 0 to 11 bytes: the pattern's dwords, then bytes of the next.
    uint32_t pattern[3] = {d0, d1, d2};
    uint16_t at = uint16_t(di);
    uint16_t left = uint16_t(count - uint32_t(count / 12) * 12);
    int k = 0;
    for (; left >= 4; ++k, left = uint16_t(left - 4), at = uint16_t(at + 4)) {
        WindowStore32(segment, at, pattern[k]);
    }
    for (uint32_t rest = pattern[k]; left != 0; --left, rest >>= 8, ++at) {
        WindowStore8(segment, at, uint8_t(rest));
    }
}

// count bytes (at most 65536 - offset) from source, whose offset wraps in its
// segment: each copy is split where it does, as a word read at FFFFh faults.
template <typename Run>
inline void WindowSplitAtSourceWrap(uint16_t offset, FarPtr source, uint32_t count, Run run) {
    uint32_t beforeWrap = 0x10000u - source.offset;
    if (count <= beforeWrap) {
        run(offset, source, count);
        return;
    }
    run(offset, source, beforeWrap);
    run(uint16_t(offset + beforeWrap), FarPtr{0, source.segment}, count - beforeWrap);
}

// REP MOVSD, then a word and a byte for the rest.
inline void WindowCopyRun(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t di = offset;
    uint32_t si = source.offset;
    uint32_t dwords = count / 4;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movw %w4, %%ds\n\t"
        "rep movsl\n\t"
        "testb $2, %b5\n\t"
        "jz 1f\n\t"
        "movsw\n"
        "1:\n\t"
        "testb $1, %b5\n\t"
        "jz 2f\n\t"
        "movsb\n"
        "2:\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+D"(di), "+S"(si), "+c"(dwords)
        : "a"(segment), "d"(source.segment), "b"(uint8_t(count))
        : "memory", "cc");
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    WINDOW_CLIP_DROPS();
    WindowSplitAtSourceWrap(offset, source, count, [segment](uint16_t at, FarPtr from, uint32_t n) {
        WindowCopyRun(segment, at, from, n);
    });
}

// A byte loop in registers: LODSB, and STOSB unless the byte is 0.
inline void WindowCopyMaskedRun(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t di = offset;
    uint32_t si = source.offset;
    uint32_t n = count;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movw %w4, %%ds\n"
        "1:\n\t"
        "lodsb\n\t"
        "testb %%al, %%al\n\t"
        "jz 2f\n\t"
        "stosb\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "jmp 3f\n"
        "2:\n\t"
        "incl %%edi\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n"
        "3:\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+D"(di), "+S"(si), "+c"(n)
        : "r"(segment), "r"(source.segment)
        : "eax", "memory", "cc");
}

inline void WindowCopyMasked(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    WINDOW_CLIP_DROPS();
    WindowSplitAtSourceWrap(offset, source, count, [segment](uint16_t at, FarPtr from, uint32_t n) {
        if (n != 0) WindowCopyMaskedRun(segment, at, from, n);
    });
}

// VBE 4F05h, BH 0 (set), BL 0 (window A), DX the position. Video BIOSes
// differ in what they clobber (some change BP and the high halves of EAX,
// EBX and EDX), so every 32-bit register and the segment registers are
// saved around the call.
__attribute__((always_inline)) inline void WindowSetPosition(uint16_t position) {
#if defined(DCTEST_WINDOW_CLIP) && DCTEST_WINDOW_CLIP
    if (--windowClip.countdown == 0 && WindowClipTurn(position)) return;
    if (windowClip.on && WindowClipMove(position)) return;
#endif
    __asm__ volatile(
        "pushal\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "pushw %%gs\n\t"
        "movw $0x4F05, %%ax\n\t"
        "xorw %%bx, %%bx\n\t"
        "int $0x10\n\t"
        "popw %%gs\n\t"
        "popw %%fs\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popal\n\t"
        "cld"
        :
        : "d"(position)
        : "memory", "cc");
}
