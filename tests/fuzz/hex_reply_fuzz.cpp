// The reply parser against a plain reading of its rule: blanks, a sign, a 0x
// prefix only before a digit, then hexadecimal digits, low 16 bits kept.
#include <stddef.h>
#include <stdint.h>

#include "../../platform/common/hex_reply.h"

static bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return 0;
    const char* line = reinterpret_cast<const char*>(data);
    uint16_t value = 0xBEEF;
    HexReply reply = ParseHexReply(line, uint16_t(size), value);

    size_t i = 0;
    while (i < size && Blank(line[i])) ++i;
    HexReply expected = HexReply::kNoNumber;
    uint32_t number = 0;
    if (i == size) {
        expected = HexReply::kBlankLine;
    } else {
        bool negative = line[i] == '-';
        if (line[i] == '-' || line[i] == '+') ++i;
        if (i + 2 < size && line[i] == '0' && (line[i + 1] | 0x20) == 'x' && Digit(line[i + 2]) >= 0) i += 2;
        if (i < size && Digit(line[i]) >= 0) {
            expected = HexReply::kNumber;
            for (; i < size && Digit(line[i]) >= 0; ++i) number = (number * 16 + uint32_t(Digit(line[i]))) & 0xFFFF;
            if (negative) number = (0x10000 - number) & 0xFFFF;
        }
    }
    if (reply != expected) __builtin_trap();
    if (reply == HexReply::kNumber ? value != number : value != 0xBEEF) __builtin_trap();
    return 0;
}
