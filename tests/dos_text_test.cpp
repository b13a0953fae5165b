#include "../platform/dos/dos_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string written;
int pieces;

void Collect(const char* bytes, uint16_t count) {
    written.append(bytes, count);
    ++pieces;
}

std::string Text(const char* text, const uint16_t* value) {
    written.clear();
    pieces = 0;
    WriteDosText(text, value, Collect);
    return written;
}

TEST(DosText, LineEndsAndHexValue) {
    struct Case {
        const char* text;
        uint16_t value;
        bool withValue;
        const char* dos;
    };
    const Case kCases[] = {
        {"Hit any key.\n", 0, false, "Hit any key.\r\n"},
        {"At the tone. . .", 0, false, "At the tone. . ."},
        {"\n\n", 0, false, "\r\n\r\n"},
        {"mode 0x%xh\n", 0x110, true, "mode 0x110h\r\n"},
        {"mode 0x%xh\n", 0x0003, true, "mode 0x3h\r\n"},  // no leading zeros
        {"mode 0x%xh\n", 0, true, "mode 0x0h\r\n"},
        {"mode 0x%xh\n", 0xBEEF, true, "mode 0xbeefh\r\n"},  // lowercase
        {"%x and %x", 0x1F, true, "1f and %x"},             // the first only
        {"100%x", 0xA, false, "100%x"},                      // no value: as it stands
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Text(c.text, c.withValue ? &c.value : nullptr), c.dos) << c.text;
    }
}

// A text longer than the buffer arrives whole, in order.
TEST(DosText, LongTextInPieces) {
    std::string text, dos;
    for (int i = 0; i < 50; ++i) {
        text += "line " + std::to_string(i) + "\n";
        dos += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(Text(text.c_str(), nullptr), dos);
    EXPECT_GT(pieces, 1);
}

}  // namespace
