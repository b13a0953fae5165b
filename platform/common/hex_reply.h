// Parses the operator's reply line as "%x" reads it. Platform-free.
#pragma once
#include <stdint.h>

enum class HexReply {
    kNumber,     // a number was read
    kBlankLine,  // only blanks: "%x" goes on to the next line
    kNoNumber,   // something else came first: no number
};

// Reads from line[0..length): blanks, an optional sign, an optional 0x or 0X
// prefix, then hexadecimal digits of either case, stopping at the first other
// character. On kNumber, value gets the low 16 bits (negated after a minus
// sign, as "%x" does); otherwise value is left as it was.
HexReply ParseHexReply(const char* line, uint16_t length, uint16_t& value);
