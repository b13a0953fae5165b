// Colour packing and single pixels.
#include <gtest/gtest.h>

#include <vector>

#include "../gfx/internal.h"
#include "test_adapter.h"

namespace {

struct PackCase {
    uint8_t bits;
    uint16_t red, green, blue;
    std::vector<uint8_t> stored;
    const char* why;
};

TEST(GfxPutPixel, PacksEachDepthByteForByte) {
    const PackCase kCases[] = {
        {16, 31, 20, 31, {0x9F, 0xFA}, "16 bits"},
        {15, 31, 20, 31, {0x9F, 0x7E}, "15 bits"},
        {24, 31, 20, 31, {0x1F, 0x14, 0x1F}, "24 bits: blue, green, red"},
        {15, 31, 63, 31, {0xFF, 0x03}, "15-bit green spills into red"},
        {16, 0, 0, 40, {0x28, 0x00}, "blue spills into green"},
        {16, 0, 7, 255, {0xDF, 0x00}, "the low byte's carry is lost"},
        {16, 40, 0, 0, {0x00, 0x40}, "red above 31 leaves the top"},
        {16, 0, 0x0114, 0, {0x80, 0x02}, "the high byte of a component is ignored"},
        {24, 0x1AB, 0x2CD, 0x3EF, {0xEF, 0xCD, 0xAB}, "24 bits take the low bytes"},
        {32, 31, 20, 31, {0x9F, 0x7E, 0x00, 0x00}, "32 bits pack as 15 and store two bytes"},
        {8, 31, 20, 31, {0x9F, 0x7E}, "8 bits pack as 15 too"},
    };
    for (const PackCase& c : kCases) {
        TestAdapter pc(MakeMode(0x120, 640, 480, c.bits));
        pc.SetMode(0x120);
        GfxPutPixel(2, 3, c.red, c.green, c.blue);
        uint32_t at = 2u * pc.adapter.BytesPerLine(pc.adapter.Modes()[0]) + 3u * gfxState.bytesPerPixel;
        std::vector<uint8_t> stored(pc.Memory() + at, pc.Memory() + at + c.stored.size());
        EXPECT_EQ(stored, c.stored) << c.why;
        EXPECT_EQ(pc.Memory()[at - 1], 0) << c.why << ": byte before";
        EXPECT_EQ(pc.Memory()[at + c.stored.size()], 0) << c.why << ": byte after";
    }
}

// Every in-field component value against the pixel as a number.
TEST(GfxPutPixel, InFieldComponentsGiveTheBitFields) {
    for (uint8_t bits : {15, 16}) {
        TestAdapter pc(MakeMode(0x120, 64, 64, bits));
        pc.SetMode(0x120);
        uint16_t greenMax = bits == 16 ? 63 : 31;
        for (uint16_t r = 0; r <= 31; ++r) {
            for (uint16_t g = 0; g <= greenMax; ++g) {
                for (uint16_t b = 0; b <= 31; ++b) {
                    GfxPutPixel(0, 0, r, g, b);
                    uint16_t word = uint16_t(pc.Memory()[0] | pc.Memory()[1] << 8);
                    uint16_t expected = bits == 16 ? uint16_t(r << 11 | g << 5 | b)
                                                   : uint16_t(r << 10 | g << 5 | b);
                    ASSERT_EQ(word, expected) << int(bits) << " bits " << r << "," << g << "," << b;
                }
            }
        }
        EXPECT_EQ(gfxState.hiMask, bits == 16 ? 0xFF : 0x7F);
        EXPECT_EQ(gfxState.redShift, bits == 16 ? 3 : 2);
    }
}

TEST(GfxPutPixel, TwentyFourBitStatePacksNoMasks) {
    TestAdapter pc(MakeMode(0x112, 640, 480, 24));
    pc.SetMode(0x112);
    GfxPutPixel(0, 0, 1, 2, 3);
    EXPECT_EQ(gfxState.hiMask, 0);
    EXPECT_EQ(gfxState.redShift, 0);
}

TEST(GfxPutPixel8, StoresOnlyTheFirstByteOfThePixel) {
    TestAdapter pc(MakeMode(0x111, 640, 480, 16));
    pc.SetMode(0x111);
    GfxPutPixel(10, 20, 31, 63, 31);
    GfxPutPixel8(10, 20, 0x0105);
    uint32_t at = 10 * 1280 + 40;
    EXPECT_EQ(pc.Memory()[at], 0x05);
    EXPECT_EQ(pc.Memory()[at + 1], 0xFF);
}

// A pixel that straddles a window end gets every byte at its own address.
struct StraddleCase {
    uint16_t windowKb;
    uint8_t bits;
    uint16_t bytesPerLine, row, col;
    uint16_t movesAfterAddress;  // window moves of the addressing alone
    const char* why;
};

TEST(GfxPutPixel, PixelAcrossAWindowEndGoesOnInTheNextWindow) {
    const StraddleCase kCases[] = {
        {64, 24, 1920, 34, 85, 0, "24-bit: one byte in window 0, two in window 1"},
        {64, 24, 1920, 68, 170, 1, "24-bit: two bytes in window 1, one in window 2"},
        {4, 24, 1920, 2, 85, 0, "4 KB window"},
        {1, 16, 641, 1, 191, 0, "odd line length: 16-bit pixel split 1 + 1"},
    };
    for (const StraddleCase& c : kCases) {
        TestAdapter pc(MakeMode(0x120, 640, 480, c.bits, c.bytesPerLine), {c.windowKb, 0, 4096});
        pc.SetMode(0x120);
        uint32_t at = uint32_t(c.row) * c.bytesPerLine + c.col * gfxState.bytesPerPixel;
        uint32_t windowSize = c.windowKb * 1024u;
        uint16_t firstWindow = uint16_t(at / windowSize);
        ASSERT_GT((at + gfxState.bytesPerPixel - 1) / windowSize, firstWindow) << c.why << ": not a straddle";

        GfxPutPixel(c.row, c.col, 0xA1, 0xB2, 0xC3);
        std::vector<uint8_t> expected = c.bits == 24 ? std::vector<uint8_t>{0xC3, 0xB2, 0xA1}
                                                     : std::vector<uint8_t>{0x03, 0x1E};  // C3h + 40h, 08h + 16h
        std::vector<uint8_t> stored(pc.Memory() + at, pc.Memory() + at + expected.size());
        EXPECT_EQ(stored, expected) << c.why;
        EXPECT_EQ(gfxState.curWindow, firstWindow + 1) << c.why;
        EXPECT_EQ(pc.adapter.windowMoves, c.movesAfterAddress + 1u) << c.why << ": one extra move";
        // Nothing went to the wrapped offsets of the pixel's own window.
        EXPECT_EQ(pc.Memory()[uint32_t(firstWindow) * windowSize], 0) << c.why;
        EXPECT_TRUE(pc.adapter.GuardsIntact());
    }
}

// What another routine or a BIOS call changes between two pixels: the second
// pixel is addressed afresh, as if the first had not been drawn. At 16 bits
// with 64 KB windows, row 60 lies in window 1.
struct BetweenCase {
    bool refuseMoves;        // the BIOS refuses every window move from here on
    uint32_t fillAt;         // where the fill's pixel lands
    uint32_t windowMoves;    // of the adapter
    const char* why;
};

TEST(GfxPutPixel, AfterAnotherRoutineMovedTheWindowMovesItBack) {
    const BetweenCase kCases[] = {
        {false, 60 * 1280, 2, "the fill shows window 1, the pixel window 0 again"},
        {true, 60 * 1280 - 65536, 0, "both moves refused: the fill lands in window 0, the pixel still asks"},
    };
    for (const BetweenCase& c : kCases) {
        TestAdapter pc(MakeMode(0x111, 640, 480, 16));
        pc.SetMode(0x111);
        if (c.refuseMoves) pc.bios.failures.push_back(VbeFailure{0x05, 0});
        GfxPutPixel(0, 0, 0, 0, 0x11);
        GfxFillRect(60, 0, 1, 1, 0, 0, 0x12);
        GfxPutPixel(0, 1, 0, 0, 0x13);
        EXPECT_EQ(pc.Memory()[0], 0x11) << c.why;
        EXPECT_EQ(pc.Memory()[c.fillAt], 0x12) << c.why;
        EXPECT_EQ(pc.Memory()[2], 0x13) << c.why;
        EXPECT_EQ(gfxState.curWindow, 0) << c.why;
        EXPECT_EQ(pc.VbeCalls(0x4F05), 2u) << c.why << ": one move for the fill, one back";
        EXPECT_EQ(pc.adapter.windowMoves, c.windowMoves) << c.why;
    }
}

TEST(GfxPutPixel, StoresNothingAfterAModeSetTheBiosRefused) {
    TestAdapter pc(MakeMode(0x111, 640, 480, 16));
    pc.SetMode(0x111);
    GfxPutPixel(0, 0, 31, 63, 31);
    pc.bios.failures.push_back(VbeFailure{0x02, 0});
    GfxSetMode(0x111);
    ASSERT_FALSE(GfxModeServed());
    GfxPutPixel(0, 1, 31, 63, 31);
    EXPECT_EQ(pc.Memory()[0], 0xFF);
    EXPECT_EQ(pc.Memory()[2], 0x00);
    EXPECT_EQ(pc.Memory()[3], 0x00);
}

// The window function called behind the module's back moves the view: a pixel
// then lands where the view shows its offset, as any store through window A.
TEST(GfxPutPixel, StoresThroughTheViewAsItIsNow) {
    TestAdapter pc(MakeMode(0x111, 640, 480, 16));
    pc.SetMode(0x111);
    GfxPutPixel(0, 0, 0, 0, 0x11);
    ASSERT_TRUE(pc.adapter.SetWindowPosition(Adapter::kWindowA, 1));
    GfxPutPixel(0, 1, 0, 0, 0x13);
    EXPECT_EQ(pc.Memory()[0], 0x11);
    EXPECT_EQ(pc.Memory()[2], 0x00);
    EXPECT_EQ(pc.Memory()[65536 + 2], 0x13);
}

}  // namespace
