// The virtual adapter's window stores, each checked first and counted: the
// fuzz build's gfx sources find this header before the adapter's own.
#pragma once
#include <stdint.h>

#define WindowStore8 UncheckedWindowStore8
#define WindowStorePixel UncheckedWindowStorePixel
#define WindowFillWord UncheckedWindowFillWord
#define WindowFill3 UncheckedWindowFill3
#define WindowCopy UncheckedWindowCopy
#define WindowCopyMasked UncheckedWindowCopyMasked
#include "virtual_pc/window_access.h"
#undef WindowStore8
#undef WindowStorePixel
#undef WindowFillWord
#undef WindowFill3
#undef WindowCopy
#undef WindowCopyMasked

// The store primitives, for the counts.
enum StorePrimitive { kStore8, kStorePixel, kFillWord, kFill3, kCopy, kCopyMasked, kPrimitives };

// Window A as the mode information reports it, and whether the module may
// store at all.
struct ReportedWindow {
    uint16_t segment;
    uint32_t bytes;  // WinSize x 1024
    bool storesAllowed;
    uint64_t stores;
};
extern ReportedWindow reportedWindow;
// Calls of each primitive over the whole run.
extern uint64_t storeCalls[kPrimitives];

inline void CheckStore(StorePrimitive primitive, uint16_t segment, uint16_t offset, uint32_t count) {
    ++storeCalls[primitive];
    if (count == 0) return;
    ++reportedWindow.stores;
    if (!reportedWindow.storesAllowed) __builtin_trap();  // a mode not served
    if (segment != reportedWindow.segment) __builtin_trap();
    if (uint32_t(offset) + count > reportedWindow.bytes) __builtin_trap();  // past window A
}

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    CheckStore(kStore8, segment, offset, 1);
    UncheckedWindowStore8(segment, offset, value);
}

inline void WindowStorePixel(uint16_t segment, uint16_t offset, uint32_t bytes, uint16_t count) {
    if (count != 2 && count != 3) __builtin_trap();  // a pixel is 2 or 3 bytes
    CheckStore(kStorePixel, segment, offset, count);
    UncheckedWindowStorePixel(segment, offset, bytes, count);
}

inline void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count) {
    CheckStore(kFillWord, segment, offset, count);
    UncheckedWindowFillWord(segment, offset, word, count);
}

inline void WindowFill3(uint16_t segment, uint16_t offset, uint32_t pixel, uint32_t count) {
    CheckStore(kFill3, segment, offset, count);
    UncheckedWindowFill3(segment, offset, pixel, count);
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    CheckStore(kCopy, segment, offset, count);
    UncheckedWindowCopy(segment, offset, source, count);
}

inline void WindowCopyMasked(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    CheckStore(kCopyMasked, segment, offset, count);
    UncheckedWindowCopyMasked(segment, offset, source, count);
}
