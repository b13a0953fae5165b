// Window memory on a real PC: stores through FS at winSegment:offset. FS is
// free in compiled code (GCC assumes ES = DS for its string instructions).
#pragma once
#include <stdint.h>

#include "../far.h"

inline void WindowStore8(uint16_t segment, uint16_t offset, uint8_t value) {
    __asm__ volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%2)"
                     :
                     : "r"(segment), "q"(value), "r"(uint32_t(offset))
                     : "memory");
}

inline void WindowFill8(uint16_t segment, uint16_t offset, uint8_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) WindowStore8(segment, uint16_t(offset + i), value);
}

inline void WindowCopy(uint16_t segment, uint16_t offset, FarPtr source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        WindowStore8(segment, uint16_t(offset + i), FarLoad8(source.segment, uint16_t(source.offset + i)));
    }
}
