// The C library's memory routines that gcc may call, for the EFI image
// (which has no C library); built with no loop turned back into a call.
#include <stddef.h>
#include <stdint.h>

extern "C" void* memset(void* to, int value, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < count; ++i) p[i] = uint8_t(value);
    return to;
}

extern "C" void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(to);
    const uint8_t* q = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < count; ++i) p[i] = q[i];
    return to;
}
