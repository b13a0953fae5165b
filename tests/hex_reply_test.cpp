#include "../platform/common/hex_reply.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ReplyCase {
    const char* line;
    HexReply result;
    uint16_t value;  // what the variable holds afterwards (it starts at 0xBEEF)
};

const ReplyCase kReplies[] = {
    {"110", HexReply::kNumber, 0x110},
    {"  111\r", HexReply::kNumber, 0x111},
    {"0x10d", HexReply::kNumber, 0x10D},
    {"0X10D", HexReply::kNumber, 0x10D},
    {"11Ah", HexReply::kNumber, 0x11A},       // stops at the h
    {"+112", HexReply::kNumber, 0x112},
    {"-1", HexReply::kNumber, 0xFFFF},        // negated, as "%x" does
    {"12345", HexReply::kNumber, 0x2345},     // the low 16 bits
    {"8111", HexReply::kNumber, 0x8111},      // flag bits pass
    {"0xg", HexReply::kNumber, 0},            // the 0 is the number
    {"111 222", HexReply::kNumber, 0x111},
    {"", HexReply::kBlankLine, 0xBEEF},
    {" \t ", HexReply::kBlankLine, 0xBEEF},
    {"mode", HexReply::kNoNumber, 0xBEEF},
    {"-", HexReply::kNoNumber, 0xBEEF},
    {"0x", HexReply::kNumber, 0},
    {"+ 1", HexReply::kNoNumber, 0xBEEF},
};

TEST(HexReply, ParsesAsPercentXDoes) {
    for (const ReplyCase& c : kReplies) {
        uint16_t value = 0xBEEF;
        HexReply result = ParseHexReply(c.line, uint16_t(std::strlen(c.line)), value);
        EXPECT_EQ(result, c.result) << "'" << c.line << "'";
        EXPECT_EQ(value, c.value) << "'" << c.line << "'";
    }
}

}  // namespace
