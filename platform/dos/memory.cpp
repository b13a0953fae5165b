// The four routines GCC may call even in freestanding code. All memory is
// the program's one segment (DS = ES): the string instructions use CX, SI and
// DI, so n must be below 65536.
#include <stddef.h>

extern "C" {

void* memset(void* target, int value, size_t n) {
    void* di = target;
    size_t cx = n;
    __asm__ volatile("rep stosb" : "+D"(di), "+c"(cx) : "a"(value) : "memory");
    return target;
}

void* memcpy(void* target, const void* source, size_t n) {
    void* di = target;
    const void* si = source;
    size_t cx = n;
    __asm__ volatile("rep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t n) {
    if (target <= source || static_cast<const char*>(source) + n <= target) {
        return memcpy(target, source, n);
    }
    // Overlap with the target above: copy from the last byte down.
    void* di = static_cast<char*>(target) + n - 1;
    const void* si = static_cast<const char*>(source) + n - 1;
    size_t cx = n;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
    return target;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

}  // extern "C"
