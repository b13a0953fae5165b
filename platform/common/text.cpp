/*
 * Appends strings and numbers to a fixed buffer one character at a time through Put, which bounds
 * the length. Digits come out lowest first and are emitted backwards.
 */
#include "text.h"

Line& Line::Put(char c) {
    if (length_ < kRoom) text_[length_++] = c;
    // Written even when the line is full: text_ has kRoom + 1 bytes.
    text_[length_] = '\0';
    return *this;
}

Line& Line::Add(const char* text) {
    while (*text) Put(*text++);
    return *this;
}

Line& Line::Decimal(uint32_t value) {
    char digits[10];
    uint16_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) Put(digits[--n]);
    return *this;
}

Line& Line::Hex(uint32_t value, uint16_t digits) {
    char out[8];
    uint16_t n = 0;
    do {
        out[n++] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0 && n < 8);
    for (uint16_t pad = n; pad < digits; ++pad) Put('0');
    while (n > 0) Put(out[--n]);
    return *this;
}

Line& Line::Tenths(uint32_t value) {
    Decimal(value / 10);
    Put('.');
    return Put(char('0' + value % 10));
}

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (Lower(*a) != Lower(*b)) return false;
    }
    // Equal only if both ended together: "ab" against "abc" compares '\0' with 'c'.
    return *a == *b;
}
