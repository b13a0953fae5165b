// Window memory of the virtual adapter, inlined into the graphics module.
// A store outside the window, past the end of video memory or to a segment
// where no window is writable changes nothing. Each call checks the window
// once and then stores whole words.
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "../../far.h"
#include "../../registers.h"
#include "../../vbe.h"
#include "../../window_clip.h"

// What the writable window shows now (window A, or B where only B is
// writable or a store went to B's segment); kept up to date by the adapter.
struct HostWindowView {
    uint8_t* base;    // video memory at the window's start
    uint32_t size;    // bytes of it that the window reaches (0: none)
    uint16_t segment; // the window's segment in the current mode
};
extern HostWindowView hostWindow;
// Changes with every change of the view and every BIOS call (which may set a
// mode or move a window, or fail to): what a caller found of the view and of
// its own window holds while this stays the same.
extern uint64_t hostWindowVersion;

// Out of line, for a store to another segment than the view's: the view
// moves to the other window where that one is writable there (false: none
// is). The module only ever stores to window A's segment, so its stores
// never get here.
bool HostSelectWindow(uint16_t segment);
void HostStoreElsewhere(uint16_t segment, uint16_t offset, uint8_t value);
// A pixel that is not whole in the view, byte by byte (out of line too).
void HostStorePixelApart(uint16_t segment, uint16_t offset, uint32_t bytes, uint16_t count);

// The bytes of a registered buffer at segment:offset (or of low memory, or
// the ROM area for reads), or null if the span [offset, offset + count)
// leaves it.
const uint8_t* HostFarBytes(uint16_t segment, uint16_t offset, uint32_t count);
uint8_t* HostFarBytesWritable(uint16_t segment, uint16_t offset, uint32_t count);

// The part of [offset, offset + count) that lands in video memory.
inline uint32_t WindowReach(uint16_t segment, uint16_t offset, uint32_t count) {
    if (segment != hostWindow.segment && !HostSelectWindow(segment)) return 0;
    if (offset >= hostWindow.size) return 0;
    uint32_t room = hostWindow.size - offset;
    return count < room ? count : room;
}

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    if (__builtin_expect(segment == hostWindow.segment, 1)) {
        if (offset < hostWindow.size) hostWindow.base[offset] = value;
        return;
    }
    HostStoreElsewhere(segment, offset, value);
}

// A pixel's 2 or 3 bytes where the window at segment shows them all, as a
// word and a byte; false, and nothing stored, otherwise. The inline
// GfxPutPixel's store.
inline bool WindowStorePixelShown(uint16_t segment, uint16_t offset, uint32_t bytes, uint16_t count) {
    if (segment != hostWindow.segment || uint32_t(offset) + count > hostWindow.size) return false;
    uint8_t* at = hostWindow.base + offset;
    uint16_t word = uint16_t(bytes);
    __builtin_memcpy(at, &word, 2);
    if (count == 3) at[2] = uint8_t(bytes >> 16);
    return true;
}

// A pixel's 2 or 3 bytes.
inline void WindowStorePixel(uint16_t segment, uint16_t offset, uint32_t bytes, uint16_t count) {
    if (WindowStorePixelShown(segment, offset, bytes, count)) return;
    HostStorePixelApart(segment, offset, bytes, count);
}

// A pattern of period 2 or 3 bytes laid out over 128 bytes, kept from one
// fill to the next so that a fill split at many window ends builds it once.
struct HostPattern {
    uint32_t key;  // the bytes and the period; 0 before the first
    uint8_t bytes[128];
};
inline HostPattern hostPattern;

inline const uint8_t* HostPatternOf(uint8_t b0, uint8_t b1, uint8_t b2, uint32_t period) {
    uint32_t key = period << 24 | uint32_t(b2) << 16 | uint32_t(b1) << 8 | b0;
    if (hostPattern.key != key) {
        uint8_t one[3] = {b0, b1, b2};
        for (uint32_t k = 0; k < 128; ++k) hostPattern.bytes[k] = one[k % period];
        hostPattern.key = key;
    }
    return hostPattern.bytes;
}

// reach bytes of the pattern from bytes on: 96-byte stores (whole periods of
// either) to aligned addresses, the ends stored twice where they overlap.
template <uint32_t period>
inline void HostFillPattern(uint8_t* bytes, uint32_t reach, const uint8_t* pattern) {
    if (reach < 96) {
        for (uint32_t i = 0; i < reach; ++i) bytes[i] = pattern[i];
        return;
    }
    __builtin_memcpy(bytes, pattern, 32);
    uint32_t i = 32 - uint32_t(reinterpret_cast<uintptr_t>(bytes) & 31);  // the first aligned byte
    const uint8_t* from = pattern + i % period;
    for (; i + 96 <= reach; i += 96) __builtin_memcpy(bytes + i, from, 96);
    uint32_t last = reach - 96;
    __builtin_memcpy(bytes + last, pattern + last % period, 96);
}

// From this many bytes on an 8-bit part goes to the C library's byte fill,
// whose string store (REP STOSB) writes large parts fastest; a small
// window's parts go to its wide fill, whose vector stores a 4 KB part takes
// in less time than the string store takes to start (bench/).
const uint32_t kHostByteFillFrom = 8192;

inline void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count) {
    uint32_t reach = WindowReach(segment, offset, count);
    uint8_t* bytes = hostWindow.base + offset;
    if (uint8_t(word) == uint8_t(word >> 8) && reach >= kHostByteFillFrom) {
        __builtin_memset(bytes, uint8_t(word), reach);
        return;
    }
    // The C library's wide fill stores the doubled word as fast as memset
    // stores bytes; it takes aligned 4-byte units.
    uint32_t head = uint32_t(-reinterpret_cast<uintptr_t>(bytes) & 3);
    if (reach < head + 4) {
        for (uint32_t i = 0; i < reach; ++i) bytes[i] = uint8_t(i % 2 ? word >> 8 : word);
        return;
    }
    for (uint32_t i = 0; i < head; ++i) bytes[i] = uint8_t(i % 2 ? word >> 8 : word);
    uint16_t shifted = head % 2 ? uint16_t(word >> 8 | word << 8) : word;
    uint32_t units = (reach - head) / 4;
    wmemset(reinterpret_cast<wchar_t*>(bytes + head), wchar_t(uint32_t(shifted) * 0x10001u), units);
    for (uint32_t i = head + units * 4; i < reach; ++i) bytes[i] = uint8_t(i % 2 ? word >> 8 : word);
}

// count bytes of the pixel's 3 bytes (low first) repeated from offset on.
inline void WindowFill3(uint16_t segment, uint16_t offset, uint32_t pixel, uint32_t count) {
    uint32_t reach = WindowReach(segment, offset, count);
    HostFillPattern<3>(hostWindow.base + offset, reach,
                       HostPatternOf(uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16), 3));
}

// The source of a copy as one host span, or null where it wraps in its
// segment or leaves its buffer (then each byte is looked up on its own).
inline const uint8_t* HostCopySource(FarPtr source, uint32_t count) {
    if (uint32_t(source.offset) + count > 0x10000) return nullptr;
    return HostFarBytes(source.segment, source.offset, count);
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t reach = WindowReach(segment, offset, count);
    uint8_t* to = hostWindow.base + offset;
    if (const uint8_t* from = HostCopySource(source, reach)) {
        __builtin_memcpy(to, from, reach);
        return;
    }
    for (uint32_t i = 0; i < reach; ++i) to[i] = FarLoad8(source.segment, uint16_t(source.offset + i));
}

// The same, leaving every byte alone whose source byte is 0.
inline void WindowCopyMasked(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t reach = WindowReach(segment, offset, count);
    uint8_t* to = hostWindow.base + offset;
    const uint8_t* from = HostCopySource(source, reach);
    if (from == nullptr) {
        for (uint32_t i = 0; i < reach; ++i) {
            uint8_t byte = FarLoad8(source.segment, uint16_t(source.offset + i));
            if (byte != 0) to[i] = byte;
        }
        return;
    }
    const uint64_t highs = 0x8080808080808080u;
    uint32_t i = 0;
    for (; i + 8 <= reach; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, from + i, 8);
        // A high bit for every zero byte (the exact test, no false hits).
        uint64_t zeros = ~(((word & ~highs) + ~highs) | word) & highs;
        if (zeros == 0) {
            __builtin_memcpy(to + i, &word, 8);
        } else if (zeros != highs) {
            for (int k = 0; k < 8; ++k) {
                if (from[i + k] != 0) to[i + k] = from[i + k];
            }
        }
    }
    for (; i < reach; ++i) {
        if (from[i] != 0) to[i] = from[i];
    }
}

// VBE 4F05h for window A, through the virtual BIOS that counts it; under
// the self-check's window clip no call.
inline void WindowSetPosition(uint16_t position) {
    if (--windowClip.countdown == 0 && WindowClipTurn(position)) return;
    if (windowClip.on && WindowClipMove(position)) return;
    Registers regs = {};
    regs.ax = kVbeWindowControl;
    regs.bx = 0x0000;  // BH 0: set, BL 0: window A
    regs.dx = position;
    CallInterrupt(0x10, regs);
}
