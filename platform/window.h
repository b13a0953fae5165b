// Window memory: the bytes at the real-mode segment of window A. Every pixel
// store of the graphics module goes through these, inlined per platform.
//
//   void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value);
//   void WindowStorePixel(uint16_t segment, uint16_t offset, uint32_t bytes,
//                         uint16_t count); // 2 or 3 bytes, low byte first
//   void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word,
//                       uint32_t count); // count bytes of the word's pattern,
//                                        // low byte first, from offset on
//   void WindowFill3(uint16_t segment, uint16_t offset, uint32_t pixel,
//                    uint32_t count);    // count bytes of the pixel's 3 bytes
//                                        // (low first) repeated
//   void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source,
//                   uint32_t count);    // count bytes from source on
//   void WindowCopyMasked(...);         // the same, skipping source bytes 0
//   void WindowSetPosition(uint16_t position); // INT 10h 4F05h, window A
//
// The caller keeps offset + count within the window (at most 65536 bytes).
// The source offset wraps inside its segment.
#pragma once
#include <stdint.h>

#include "far.h"
#include "window_access.h"  // the platform's inline implementation

// count bytes of value from offset on.
inline void WindowFill8(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count) {
    WindowFillWord(segment, offset, uint16_t(value * 0x0101), count);
}
