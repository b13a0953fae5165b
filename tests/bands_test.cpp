// The sizes of the band pattern for the standard modes and the numbers that
// take the other formula.
#include <gtest/gtest.h>

#include "../patterns/patterns.h"

namespace {

struct LayoutCase {
    uint16_t mode, width, height;
    uint8_t bits;
    int16_t bandWidth, bandHeight;
    // The edges may lie off the screen, hence the signed type: at level 255 in 320x200 the centre
    // row 100 gives a top of 100 - 255 = -155 and a bottom of 355.
    int16_t squareTop, squareBottom, squareLeft, squareRight;
};

TEST(BandLayoutFor, GivesTheStandardModesSizes) {
    // The band widths are the mode's width over level + 1, with the rest dropped: 320 / 32 = 10 at
    // 15 and 16 bits, 800 / 256 = 3 at 24 bits.
    const LayoutCase kCases[] = {
        {0x10D, 320, 200, 15, 10, 4, 69, 131, 129, 191},
        {0x10E, 320, 200, 16, 10, 4, 69, 131, 129, 191},
        {0x10F, 320, 200, 24, 1, 4, -155, 355, -95, 415},
        {0x110, 640, 480, 15, 20, 13, 209, 271, 289, 351},
        {0x111, 640, 480, 16, 20, 13, 209, 271, 289, 351},
        {0x112, 640, 480, 24, 2, 13, -15, 495, 65, 575},
        {0x113, 800, 600, 15, 25, 16, 269, 331, 369, 431},
        {0x114, 800, 600, 16, 25, 16, 269, 331, 369, 431},
        {0x115, 800, 600, 24, 3, 0, 45, 555, 145, 655},
        {0x116, 1024, 768, 15, 32, 22, 353, 415, 481, 543},
        {0x117, 1024, 768, 16, 32, 22, 353, 415, 481, 543},
        {0x118, 1024, 768, 24, 4, 1, 129, 639, 257, 767},
        {0x119, 1280, 1024, 15, 40, 30, 481, 543, 609, 671},
        {0x11A, 1280, 1024, 16, 40, 30, 481, 543, 609, 671},
        {0x11B, 1280, 1024, 24, 5, 2, 257, 767, 385, 895},
    };
    for (const LayoutCase& c : kCases) {
        uint8_t level = c.bits == 24 ? 255 : 31;
        BandLayout layout = BandLayoutFor(level, c.mode, c.width, c.height, c.bits);
        SCOPED_TRACE(::testing::Message() << std::hex << c.mode << "h");
        EXPECT_EQ(layout.bandWidth, c.bandWidth);
        EXPECT_EQ(layout.bandHeight, c.bandHeight);
        EXPECT_EQ(layout.centreRow - level, c.squareTop);
        EXPECT_EQ(layout.centreRow + level, c.squareBottom);
        EXPECT_EQ(layout.centreCol - level, c.squareLeft);
        EXPECT_EQ(layout.centreCol + level, c.squareRight);
        // Six-bit green has 64 levels where red and blue have 32, so at 16 bits it takes two steps
        // for one of theirs.
        EXPECT_EQ(layout.greenStep, c.bits == 16 ? 2 : 1);
    }
}

struct HeightCase {
    uint8_t level;
    uint16_t mode, width, height;
    // The -1 and 0 rest on division that truncates towards zero: -156 / 128 is -1, not -2, and -16
    // / 128 is 0.
    int16_t bandHeight;
    const char* why;
};

TEST(BandLayoutFor, OnlyTheWholeNumbers10FhAnd112hTakeTheirFormula) {
    // 810Fh and 4112h are 10Fh and 112h with bit 15 or bit 14 set; they must get the ordinary
    // formula's height, so the comparison may not mask the flags off.
    const HeightCase kCases[] = {
        {255, 0x120, 320, 200, -1, "24-bit 320x200 under another number: (100 - 256) / 128"},
        {255, 0x121, 640, 480, 0, "24-bit 640x480 under another number: (240 - 256) / 128"},
        {255, 0x810F, 320, 200, -1, "a flag bit set: not 10Fh"},
        {255, 0x4112, 640, 480, 0, "a flag bit set: not 112h"},
        {31, 0x112, 640, 480, 237, "112h at level 31: (240 - 3) / 1"},
        {31, 0x10F, 320, 200, 97, "10Fh at level 31: (100 - 3) / 1"},
        {0, 0x111, 640, 480, 0, "level 0: no divisor, so no bands"},
        {15, 0x112, 640, 480, 0, "112h below level 16: no divisor either"},
    };
    for (const HeightCase& c : kCases) {
        // The depth passed is 16 in every row, even those described as 24-bit: the level alone has
        // to select the height.
        EXPECT_EQ(BandLayoutFor(c.level, c.mode, c.width, c.height, 16).bandHeight, c.bandHeight) << c.why;
    }
}

}  // namespace
