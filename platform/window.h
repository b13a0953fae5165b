// Window memory: the bytes at the real-mode segment of window A. Every pixel
// store of the graphics module goes through these, inlined per platform.
//
//   void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value);
//   void WindowFillWord(uint16_t segment, uint16_t offset, uint16_t word,
//                       uint32_t count); // count bytes of the word's pattern,
//                                        // low byte first, from offset on
//   void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source,
//                   uint32_t count);    // count bytes from source on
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
