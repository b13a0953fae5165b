// Mode set, window geometry, addressing and window moves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../gfx/internal.h"
#include "test_adapter.h"

namespace {

struct GeometryCase {
    uint16_t windowKb, winShift, winMask, bankMask;
};

TEST(GfxSetMode, DerivesWindowGeometryForEverySize) {
    const GeometryCase kCases[] = {
        {64, 0, 0xFFFF, 0x0000}, {32, 1, 0x7FFF, 0x0001}, {16, 2, 0x3FFF, 0x0003},
        {8, 3, 0x1FFF, 0x0007},  {4, 4, 0x0FFF, 0x000F}, {2, 5, 0x07FF, 0x001F},
        {1, 6, 0x03FF, 0x003F},
    };
    for (const GeometryCase& c : kCases) {
        TestAdapter pc(MakeMode(0x111, 640, 480, 16), {c.windowKb, 0, 4096});
        pc.SetMode(0x111);
        SCOPED_TRACE(c.windowKb);
        EXPECT_TRUE(GfxModeServed());
        EXPECT_EQ(gfxState.winSizeKb, c.windowKb);
        EXPECT_EQ(gfxState.winShift, c.winShift);
        EXPECT_EQ(gfxState.winMask, c.winMask);
        EXPECT_EQ(gfxState.bankMask, c.bankMask);
        EXPECT_EQ(gfxState.granularity, c.windowKb);
        EXPECT_EQ(gfxState.winSegment, 0xA000);
        EXPECT_EQ(gfxState.bytesPerLine, 1280);
    }
}

TEST(GfxSetMode, BytesPerPixelFollowsTheDepth) {
    const uint16_t kDepths[][2] = {{8, 1}, {15, 2}, {16, 2}, {24, 3}, {32, 4}};
    for (const auto& depth : kDepths) {
        TestAdapter pc(MakeMode(0x120, 320, 200, uint8_t(depth[0])));
        pc.SetMode(0x120);
        EXPECT_EQ(gfxState.bitsPerPixel, depth[0]);
        EXPECT_EQ(gfxState.bytesPerPixel, depth[1]) << depth[0] << " bits";
    }
}

TEST(GfxSetMode, FirstSetMakesTwoCallsAndNoWindowMove) {
    TestAdapter pc(MakeMode(0x111, 640, 480, 16));
    GfxSetMode(0x111);
    EXPECT_EQ(pc.VbeCalls(0x4F02), 1u);
    EXPECT_EQ(pc.VbeCalls(0x4F01), 1u);
    EXPECT_EQ(pc.bios.calls.size(), 2u);
    EXPECT_EQ(pc.adapter.windowMoves, 0u);

    // Drawing that leaves window 3 shown: the next mode set moves back to 0.
    GfxPutPixel(160, 0, 1, 2, 3);  // 160 x 1280 = 3 x 65536 + 8192
    ASSERT_EQ(gfxState.curWindow, 3);
    pc.ResetCounts();
    GfxSetMode(0x111);
    EXPECT_EQ(pc.bios.calls.size(), 3u);
    EXPECT_EQ(pc.VbeCalls(0x4F05), 1u);
    EXPECT_EQ(pc.adapter.WindowPosition(), 0);
    EXPECT_EQ(gfxState.curWindow, 0);
}

TEST(GfxSetWindow, PositionsCountInGranularityUnits) {
    TestAdapter pc(MakeMode(0x111, 640, 480, 16), {64, 4, 4096});
    pc.SetMode(0x111);
    GfxSetWindow(1);
    EXPECT_EQ(pc.adapter.WindowPosition(), 16);
    GfxSetWindow(1);
    EXPECT_EQ(pc.VbeCalls(0x4F05), 1u) << "the window shown already costs no call";
    GfxSetWindow(20);
    EXPECT_EQ(pc.adapter.WindowPosition(), 320);
    EXPECT_EQ(pc.VbeCalls(0x4F05), 2u);
    EXPECT_EQ(gfxState.curWindow, 20);
}

struct AddressCase {
    uint16_t windowKb, bytesPerLine;
    uint8_t bits;
    uint16_t row, col;
    uint16_t window, offset;
    const char* why;
};

TEST(GfxAddress, SplitsTheAddressIntoWindowAndOffset) {
    const AddressCase kCases[] = {
        {32, 0x1000, 8, 0x12, 0x345, 2, 0x2345, "32 KB window, address 12345h"},
        {64, 1920, 24, 34, 85, 0, 0xFFFF, "24-bit pixel starting in the window's last byte"},
        {64, 1920, 24, 34, 86, 1, 0x0002, "the next pixel starts in window 1"},
        {64, 1920, 24, 1, 0, 0, 0x0780, "row 1"},
        {64, 1280, 16, 3, 16384, 0, 3 * 1280, "the column part wraps at 32 KB"},
        {4, 1280, 16, 51, 128, 16, 0x0000, "4 KB window"},
        {1, 1280, 16, 479, 639, 599, 0x03FE, "1 KB window, last pixel of 640x480"},
        {64, 4096, 24, 0xFFFF, 0, 0xFFF, 0xF000, "the whole 32-bit address"},
    };
    for (const AddressCase& c : kCases) {
        TestAdapter pc(MakeMode(0x120, 640, 480, c.bits, c.bytesPerLine), {c.windowKb, 0, 65536});
        pc.SetMode(0x120);
        WindowPos pos = GfxAddress(c.row, c.col);
        EXPECT_EQ(pos.window, c.window) << c.why;
        EXPECT_EQ(pos.offset, c.offset) << c.why;
        EXPECT_EQ(gfxState.curWindow, c.window) << c.why;
        EXPECT_EQ(pc.VbeCalls(0x4F05), c.window == 0 ? 0u : 1u) << c.why;
        GfxAddress(c.row, c.col);
        EXPECT_EQ(pc.VbeCalls(0x4F05), c.window == 0 ? 0u : 1u) << c.why << ": shown already";
    }
}

// Every window size and granularity against a plain frame buffer: each byte
// stored lands at row x bytesPerLine + (col x bytesPerPixel mod 32768).
TEST(GfxPutPixel8, LandsAtItsFrameBufferAddressInEveryGeometry) {
    for (uint16_t windowKb = 1; windowKb <= 64; windowKb *= 2) {
        for (uint16_t granularityKb = 1; granularityKb <= windowKb; granularityKb *= 2) {
            TestAdapter pc(MakeMode(0x111, 640, 480, 16), {windowKb, granularityKb, 1024});
            pc.SetMode(0x111);
            std::vector<uint8_t> expected(pc.adapter.MemorySize(), 0);
            uint32_t seed = 7u + windowKb * 131u + granularityKb;
            for (int i = 0; i < 400; ++i) {
                seed = seed * 1103515245u + 12345u;
                uint16_t row = uint16_t((seed >> 8) % 480);
                uint16_t col = uint16_t((seed >> 20) % 640);
                uint8_t value = uint8_t(i | 1);
                GfxPutPixel8(row, col, uint16_t(0x5500 | value));
                expected[uint32_t(row) * 1280 + col * 2u] = value;
            }
            ASSERT_EQ(0, std::memcmp(expected.data(), pc.Memory(), expected.size()))
                << windowKb << " KB window, " << granularityKb << " KB granularity";
            EXPECT_TRUE(pc.adapter.GuardsIntact());
        }
    }
}

struct UnservedCase {
    uint16_t windowKb, granularityKb;
    const char* why;
    uint8_t winAAttributes = 0x07;
};

TEST(GfxSetMode, ModesWithoutAUsableWindowDrawNothing) {
    const UnservedCase kCases[] = {
        {0, 64, "no window A (WinSize 0)"},
        {3, 1, "window not a power of two"},
        {128, 64, "window over 64 KB"},
        {64, 0, "granularity 0"},
        {16, 3, "granularity not dividing the window"},
        {16, 32, "granularity larger than the window"},
        {64, 64, "window A absent", 0x00},
        {64, 64, "window A present but not writable", 0x01},
        {64, 64, "window A writable but not present", 0x06},
    };
    for (const UnservedCase& c : kCases) {
        VideoMode mode = MakeMode(0x111, 640, 480, 16);
        mode.windowKb = c.windowKb, mode.hasWindowKb = true;
        mode.granularityKb = c.granularityKb, mode.hasGranularityKb = true;
        mode.winAAttributes = c.winAAttributes;
        TestAdapter pc(mode);
        gfxState.curWindow = 3;  // as an earlier mode may have left it
        pc.SetMode(0x111);
        EXPECT_FALSE(GfxModeServed()) << c.why;
        EXPECT_LE(gfxState.winShift, 6) << c.why;
        GfxPutPixel(100, 100, 31, 63, 31);
        GfxPutPixel8(400, 600, 0xFF);
        EXPECT_EQ(pc.adapter.windowMoves, 0u) << c.why;
        EXPECT_EQ(pc.bios.calls.size(), 0u) << c.why;
        std::vector<uint8_t> zero(pc.adapter.MemorySize(), 0);
        EXPECT_EQ(0, std::memcmp(zero.data(), pc.Memory(), zero.size())) << c.why;
    }
}

TEST(GfxSetMode, ARefusedModeReadsAsNotServed) {
    TestAdapter pc(MakeMode(0x111, 640, 480, 16));
    pc.SetMode(0x999);  // neither set nor described by the BIOS
    EXPECT_FALSE(GfxModeServed());
    EXPECT_FALSE(GfxModeSet());
    pc.SetMode(0x111);
    EXPECT_TRUE(GfxModeServed());
    EXPECT_TRUE(GfxModeSet());
}

TEST(GfxSetMode, AModeTheBiosDescribesButDoesNotSetIsNotServed) {
    // 640x480 at 16 bits needs 600 KB: the BIOS gives its information but
    // refuses to set it.
    VideoMode mode = MakeMode(0x111, 640, 480, 16);
    AdapterGeometry small;
    small.memoryKb = 512;
    TestAdapter pc(mode, small);
    pc.SetMode(0x111);
    EXPECT_FALSE(GfxModeSet());
    EXPECT_FALSE(GfxModeServed());
    GfxFillRect(0, 0, 640, 480, 31, 63, 31);
    EXPECT_EQ(pc.adapter.windowMoves, 0u);
}

}  // namespace
