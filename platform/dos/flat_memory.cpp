// The linear frame buffer from real mode: flat real mode. For each access DS
// and ES get a descriptor of base 0 and a 4 GB limit, loaded in protected
// mode with interrupts off; back in real mode the copy runs with 32-bit
// addresses from linear address to linear address, and before interrupts
// come on again DS and ES get their 64 KB limit and their segment back. A
// memory manager runs DOS in virtual-8086 mode, where none of this is
// allowed.
#include "../check_platform.h"
#include "../far.h"

namespace {

struct __attribute__((packed)) Descriptor {
    uint16_t limit, base;
    uint8_t base16, access, flags, base24;
};

// Null, then selector 8: data, base 0, 4 GB (4 KB units); selector 16: data,
// base 0, 64 KB, as real mode has it.
const Descriptor kTable[3] = {{0, 0, 0, 0, 0, 0}, {0xFFFF, 0, 0, 0x92, 0x8F, 0}, {0xFFFF, 0, 0, 0x92, 0x00, 0}};

struct __attribute__((packed)) TableRegister {
    uint16_t limit;
    uint32_t base;
} tableRegister;

// Loads DS and ES with selector in protected mode and comes back to real
// mode with both 0 (base 0, the selector's limit).
#define LOAD_LIMIT(selector)      \
    "movl %%cr0, %%eax\n\t"       \
    "orb $1, %%al\n\t"            \
    "movl %%eax, %%cr0\n\t"       \
    "jmp 1f\n"                    \
    "1:\n\t"                      \
    "movw $" selector ", %%dx\n\t" \
    "movw %%dx, %%ds\n\t"         \
    "movw %%dx, %%es\n\t"         \
    "andb $0xFE, %%al\n\t"        \
    "movl %%eax, %%cr0\n\t"       \
    "jmp 2f\n"                    \
    "2:\n\t"                      \
    "xorw %%dx, %%dx\n\t"         \
    "movw %%dx, %%ds\n\t"         \
    "movw %%dx, %%es\n\t"

void FlatCopy(uint32_t from, uint32_t to, uint16_t count) {
    uint16_t own = FarAddress(kTable, 0).segment;
    tableRegister = {sizeof kTable - 1, uint32_t(own) * 16 + uint32_t(uintptr_t(kTable))};
    uint32_t cx = count;
    __asm__ volatile(
        "pushfw\n\t"
        "cli\n\t"
        "lgdtl %3\n\t"
        LOAD_LIMIT("8")
        "rep movsb (%%esi), %%es:(%%edi)\n\t"
        LOAD_LIMIT("16")
        "movw %4, %%ds\n\t"
        "movw %4, %%es\n\t"
        "popfw"
        : "+S"(from), "+D"(to), "+c"(cx)
        : "m"(tableRegister), "r"(own)
        : "eax", "edx", "memory", "cc");
}

uint32_t Linear(const void* near) { return uint32_t(FarAddress(near, 0).segment) * 16 + uint32_t(uintptr_t(near)); }

}  // namespace

const char* LinearUnreachable() {
    uint16_t msw;
    __asm__ volatile("smsw %0" : "=r"(msw));
    // PE set while DOS runs: a virtual-8086 monitor is underneath.
    return msw & 1 ? "virtual-8086 mode: a memory manager runs" : nullptr;
}

void LinearRead(uint32_t address, uint8_t* into, uint16_t count) { FlatCopy(address, Linear(into), count); }

void LinearWrite(uint32_t address, const uint8_t* bytes, uint16_t count) { FlatCopy(Linear(bytes), address, count); }
