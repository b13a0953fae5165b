// Window memory of the virtual adapter, inlined into the graphics module.
// A store outside the window, past the end of video memory or to another
// segment than window A's changes nothing.
#pragma once
#include <stdint.h>
#include <string.h>

#include "../../far.h"

// What window A shows now; kept up to date by the adapter.
struct HostWindowView {
    uint8_t* base;    // video memory at the window's start
    uint32_t size;    // bytes of it that window A reaches (0: none)
    uint16_t segment; // WinASegment of the current mode
};
extern HostWindowView hostWindow;

// The bytes of a registered buffer at segment:offset, or null if the span
// [offset, offset + count) leaves it.
const uint8_t* HostFarBytes(uint16_t segment, uint16_t offset, uint32_t count);
uint8_t* HostFarBytesWritable(uint16_t segment, uint16_t offset, uint32_t count);

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    if (segment == hostWindow.segment && offset < hostWindow.size) hostWindow.base[offset] = value;
}

// The part of [offset, offset + count) that lands in video memory.
inline uint32_t WindowReach(uint16_t segment, uint16_t offset, uint32_t count) {
    if (segment != hostWindow.segment || offset >= hostWindow.size) return 0;
    uint32_t room = hostWindow.size - offset;
    return count < room ? count : room;
}

inline void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word, uint32_t count) {
    uint32_t reach = WindowReach(segment, offset, count);
    uint8_t* bytes = hostWindow.base + offset;
    if (uint8_t(word) == uint8_t(word >> 8)) {
        memset(bytes, uint8_t(word), reach);
        return;
    }
    for (uint32_t i = 0; i < reach; ++i) bytes[i] = uint8_t(i % 2 ? word >> 8 : word);
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    uint32_t reach = WindowReach(segment, offset, count);
    for (uint32_t i = 0; i < reach; ++i) {
        hostWindow.base[offset + i] = FarLoad8(source.segment, uint16_t(source.offset + i));
    }
}
