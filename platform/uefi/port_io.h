// x86 port input and output, for QEMU's debug console and exit devices.
#pragma once
#include <stdint.h>

inline void PortOut8(uint16_t port, uint8_t value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

inline uint8_t PortIn8(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
