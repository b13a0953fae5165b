// Mode numbers on a DOS command line, as DCCHECK and DISPLAY take them:
// hexadecimal, with or without a trailing "h".
#pragma once
#include <stdint.h>

#include "text.h"

// Splits text[0..length) at blanks and tabs, in place; returns the count.
uint16_t SplitWords(char* text, uint16_t length, const char* words[], uint16_t room);

// "111", "111h", "0x111": false for anything else or more than 4 digits.
bool ParseModeWord(const char* word, uint16_t& mode);

// word's mode added to modes[0..count) of at most max; false with the reason
// in error (not a mode number, too many, given twice). Inline: each program
// has one caller, and DCCHECK's segment has no bytes to spare for a call.
inline bool AddModeWord(const char* word, uint16_t modes[], uint16_t& count, uint16_t max, Line& error) {
    uint16_t mode;
    if (!ParseModeWord(word, mode)) {
        error.Add("not a mode number in hexadecimal: ").Add(word);
        return false;
    }
    if (count >= max) {
        error.Add("at most ").Decimal(max).Add(" modes at a time");
        return false;
    }
    for (uint16_t k = 0; k < count; ++k) {
        if (modes[k] == mode) {
            error.Add("mode ").Add(word).Add(" given twice");
            return false;
        }
    }
    modes[count++] = mode;
    return true;
}
