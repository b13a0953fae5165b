// Window memory on UEFI. The graphics module draws a 24-bit page (3 bytes a
// pixel, blue first) through 64 KB windows; each byte lands in its
// component of the surface's pixel, so the same drawing fills a frame
// buffer of 4-byte or 3-byte pixels in any byte order, or a Blt buffer.
#pragma once
#include <stdint.h>

#include "../far.h"

struct UefiSurface {
    uint8_t* base = nullptr;  // the first pixel; null: stores go nowhere
    uint64_t limit = 0;       // bytes of the surface that may be written
    uint8_t pixelBytes = 4;   // 3 or 4
    uint8_t component[3] = {0, 1, 2};  // byte of blue, green and red in a pixel
    uint32_t window = 0;      // the window's start in the 24-bit page
};
extern UefiSurface uefiSurface;

// count bytes of the page from the window's offset on, byte k of them
// next(k) (the page bytes run blue, green, red, blue, ...); a next(k) past
// 255 leaves its byte alone.
template <typename Next>
inline void UefiStoreRun(uint16_t offset, uint32_t count, Next next) {
    UefiSurface& s = uefiSurface;
    if (s.base == nullptr) return;
    uint64_t address = uint64_t(s.window) + offset;
    uint64_t pixel = address / 3;
    uint32_t part = uint32_t(address % 3);
    uint8_t* at = s.base + pixel * s.pixelBytes;
    const uint8_t* end = s.base + s.limit;
    for (uint32_t k = 0; k < count; ++k) {
        if (at + s.pixelBytes > end) return;
        uint16_t value = next(k);
        if (value < 0x100) at[s.component[part]] = uint8_t(value);
        if (++part == 3) part = 0, at += s.pixelBytes;
    }
}

inline void WindowStore8(uint16_t, uint16_t offset, uint8_t value) {
    UefiStoreRun(offset, 1, [=](uint32_t) { return uint16_t(value); });
}

inline void WindowStorePixel(uint16_t, uint16_t offset, uint32_t bytes, uint16_t count) {
    UefiStoreRun(offset, count, [=](uint32_t k) { return uint16_t(uint8_t(bytes >> (8 * k))); });
}

inline void WindowFillWord(uint16_t, uint16_t offset, uint16_t word, uint32_t count) {
    UefiStoreRun(offset, count, [=](uint32_t k) { return uint16_t(uint8_t(k % 2 ? word >> 8 : word)); });
}

inline void WindowFill3(uint16_t, uint16_t offset, uint32_t pixel, uint32_t count) {
    UefiStoreRun(offset, count, [=](uint32_t k) { return uint16_t(uint8_t(pixel >> (8 * (k % 3)))); });
}

inline void WindowCopy(uint16_t, uint16_t offset, FarPtr source, uint32_t count) {
    UefiStoreRun(offset, count,
                 [=](uint32_t k) { return uint16_t(FarLoad8(source.segment, uint16_t(source.offset + k))); });
}

inline void WindowCopyMasked(uint16_t, uint16_t offset, FarPtr source, uint32_t count) {
    UefiStoreRun(offset, count, [=](uint32_t k) {
        uint8_t byte = FarLoad8(source.segment, uint16_t(source.offset + k));
        return byte == 0 ? uint16_t(0x100) : uint16_t(byte);
    });
}

// Window A's position in 64 KB units: a window as large as the module takes.
inline void WindowSetPosition(uint16_t position) { uefiSurface.window = uint32_t(position) << 16; }
