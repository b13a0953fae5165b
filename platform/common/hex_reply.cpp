#include "hex_reply.h"

static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HexReply ParseHexReply(const char* line, uint16_t length, uint16_t& value) {
    uint16_t i = 0;
    while (i < length && IsBlank(line[i])) ++i;
    if (i == length) return HexReply::kBlankLine;

    bool negative = false;
    if (line[i] == '+' || line[i] == '-') {
        negative = line[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only when a digit follows; otherwise the 0 is
    // the number and reading stops at the x.
    if (i + 2 < length && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
        HexDigit(line[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= length || HexDigit(line[i]) < 0) return HexReply::kNoNumber;

    uint16_t number = 0;  // only the low 16 bits are kept
    for (; i < length && HexDigit(line[i]) >= 0; ++i) {
        number = uint16_t(number * 16 + HexDigit(line[i]));
    }
    value = negative ? uint16_t(0 - number) : number;
    return HexReply::kNumber;
}
