// The virtual adapter's window stores, each checked first: the fuzz build's
// gfx sources find this header before the adapter's own.
#pragma once
#include <stdint.h>

#define WindowStore8 UncheckedWindowStore8
#define WindowFillWord UncheckedWindowFillWord
#define WindowCopy UncheckedWindowCopy
#include "virtual_pc/window_access.h"
#undef WindowStore8
#undef WindowFillWord
#undef WindowCopy

// Window A as the mode information reports it, and whether the module may
// store at all.
struct ReportedWindow {
    uint16_t segment;
    uint32_t bytes;  // WinSize x 1024
    bool storesAllowed;
    uint64_t stores;
};
extern ReportedWindow reportedWindow;

inline void CheckStore(uint16_t segment, uint16_t offset, uint32_t count) {
    if (count == 0) return;
    ++reportedWindow.stores;
    if (!reportedWindow.storesAllowed) __builtin_trap();  // a mode not served
    if (segment != reportedWindow.segment) __builtin_trap();
    if (uint32_t(offset) + count > reportedWindow.bytes) __builtin_trap();  // past window A
}

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    CheckStore(segment, offset, 1);
    UncheckedWindowStore8(segment, offset, value);
}

inline void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count) {
    CheckStore(segment, offset, count);
    UncheckedWindowFillWord(segment, offset, word, count);
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    CheckStore(segment, offset, count);
    UncheckedWindowCopy(segment, offset, source, count);
}
