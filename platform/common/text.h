// One output line built piece by piece, without a C library.
#pragma once
#include <stdint.h>

class Line {
public:
    // The most characters a line holds; what goes past is left out.
    static const uint16_t kRoom = 240;

    Line() { text_[0] = '\0'; }
    Line& Add(const char* text);
    Line& Decimal(uint32_t value);
    // Uppercase, at least digits wide with leading zeros.
    Line& Hex(uint32_t value, uint16_t digits);
    // value / 10 with one decimal: 123 -> "12.3".
    Line& Tenths(uint32_t value);
    void Clear() { length_ = 0, text_[0] = '\0'; }
    const char* Text() const { return text_; }
    uint16_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }

private:
    Line& Put(char c);

    char text_[kRoom + 1];
    uint16_t length_ = 0;
};

bool SameText(const char* a, const char* b);  // ignoring case
