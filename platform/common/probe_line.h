// A line of the mode probe's output, built left to right in the caller's
// buffer of kProbeLineRoom characters; what does not fit is dropped.
#pragma once
#include <stdint.h>

#include "mode_probe.h"

// Of internal linkage in each file that builds lines, as if written there.
namespace {

struct ProbeLine {
    char* text;
    uint16_t length;

    void Char(char c) {
        if (length < kProbeLineRoom) text[length++] = c;
    }
    void Text(const char* s) {
        while (*s) Char(*s++);
    }
    void Hex(uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) Char("0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
    void Decimal(uint32_t value) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) Char(digits[--count]);
    }
    // A byte of BIOS text: printable ASCII as it is, anything else as '.'.
    void Printable(uint8_t byte) { Char(byte >= 0x20 && byte < 0x7F ? char(byte) : '.'); }
};

void Emit(ProbeLineSink sink, const ProbeLine& line) { sink(line.text, line.length); }

}  // namespace
