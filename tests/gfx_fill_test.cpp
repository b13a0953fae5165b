// Rectangle fills and one-byte spans: where the bytes land (against the
// linear model) and how often the window moves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../gfx/gfx.h"
#include "reference_model.h"
#include "test_adapter.h"

namespace {

// A 640-pixel-wide mode of the given depth and line length on a virtual
// adapter, set through the module, window 0 shown.
struct Video {
    Video(uint8_t bits, uint16_t bytesPerLine, AdapterGeometry geometry = {})
        : adapter(MakeMode(0x120, 640, 480, bits, bytesPerLine), geometry),
          model(adapter.adapter.MemorySize(), bytesPerLine, bits) {
        adapter.SetMode(0x120);
    }
    // Memory equals the model's; on a difference, says where.
    ::testing::AssertionResult MatchesModel() const {
        const uint8_t* actual = adapter.Memory();
        for (size_t i = 0; i < model.memory.size(); ++i) {
            if (actual[i] != model.memory[i]) {
                return ::testing::AssertionFailure()
                       << "byte " << std::hex << i << "h is " << int(actual[i]) << "h, model "
                       << int(model.memory[i]) << "h";
            }
        }
        if (!adapter.adapter.GuardsIntact()) return ::testing::AssertionFailure() << "guard bytes hit";
        return ::testing::AssertionSuccess();
    }
    uint32_t Moves() const { return adapter.adapter.windowMoves; }

    TestAdapter adapter;
    ReferenceModel model;
};

TEST(GfxFillRect, FullScreenAt640x480x16MovesTheWindowNineTimes) {
    Video video(16, 1280);
    GfxFillRect(0, 0, 640, 480, 25, 0, 20);
    video.model.FillRect(0, 0, 640, 480, 25, 0, 20);
    EXPECT_TRUE(video.MatchesModel());
    // Ten windows touched, window 0 shown since the mode set.
    EXPECT_EQ(video.Moves(), 9u);
    EXPECT_EQ(video.adapter.VbeCalls(0x4F05), 9u);
    EXPECT_EQ(gfxState.curWindow, 9);
}

struct FillCase {
    uint8_t bits;
    uint16_t bytesPerLine, row, col, width, height;
    uint32_t moves;
    uint16_t windowAfter;
    const char* why;
};

// 64 KB windows, each call from window 0.
TEST(GfxFillRect, SixtyFourKbWindowsMoveWhereARowOrARowSkipLeavesTheWindow) {
    const FillCase kCases[] = {
        {16, 1280, 51, 0, 640, 1, 1, 1, "row 51: 256 bytes in window 0, 1024 from offset 0 of window 1"},
        {16, 1280, 255, 0, 640, 1, 2, 5, "row 255 ends exactly at the end of window 4: window 5 next"},
        {16, 1280, 255, 0, 640, 2, 2, 5, "row 256 then begins at offset 0 of window 5"},
        {16, 1280, 51, 0, 20, 2, 1, 1, "the row skip after row 51 carries: row 52 at 0400h of window 1"},
        {16, 1280, 51, 0, 20, 1, 0, 0, "height 1: no step to a next row, though its skip would carry"},
        {16, 1280, 0, 0, 20, 480, 9, 9, "a narrow column down the screen moves only at row skips"},
        {24, 1920, 102, 0, 640, 1, 2, 3, "24-bit row 102: 256 pixels in window 2, 384 in window 3"},
        {24, 1920, 34, 0, 640, 1, 1, 1, "24-bit row 34 crosses inside pixel 85: no extra move"},
        {24, 1920, 34, 85, 1, 1, 1, 1, "the straddling pixel alone: one move for its last two bytes"},
        {24, 1920, 0, 0, 640, 480, 14, 14, "24-bit full screen: windows 0 to 14"},
        {15, 1280, 0, 0, 640, 480, 9, 9, "15 bits packs differently, moves the same"},
        {32, 2560, 25, 0, 640, 2, 1, 1, "32-bit: the window end falls between pixels"},
    };
    for (const FillCase& c : kCases) {
        Video video(c.bits, c.bytesPerLine);
        GfxFillRect(c.row, c.col, c.width, c.height, 0x1F3, 0x0F1, 0x2A5);  // high bytes ignored
        video.model.FillRect(c.row, c.col, c.width, c.height, 0xF3, 0xF1, 0xA5);
        EXPECT_TRUE(video.MatchesModel()) << c.why;
        EXPECT_EQ(video.Moves(), c.moves) << c.why;
        EXPECT_EQ(gfxState.curWindow, c.windowAfter) << c.why;
    }
}

// Windows below 64 KB: a row crosses as many window ends as its length
// takes, and a row skip longer than the window jumps straight to the window
// it lands in. Each window end costs exactly one move.
TEST(GfxFillRect, SmallWindowsMoveOncePerWindowEndReached) {
    const AdapterGeometry k1Kb{1, 1, 4096}, k4Kb{4, 4, 4096};
    struct SmallCase {
        AdapterGeometry geometry;
        FillCase fill;
    };
    const SmallCase kCases[] = {
        {k1Kb, {16, 4096, 0, 50, 1500, 1, 3, 3, "bytes 100 to 3099: three window ends"}},
        {k1Kb, {16, 4096, 0, 0, 512, 1, 1, 1, "a row ending exactly at the end of window 0"}},
        {k1Kb, {24, 1920, 0, 0, 640, 1, 1, 1, "24-bit pixel 341 straddles the end of window 0"}},
        {k1Kb, {16, 4096, 0, 0, 20, 2, 1, 4, "a row skip of 4056 bytes lands in window 4"}},
        {k1Kb, {16, 1280, 0, 0, 20, 3, 2, 2, "rows at 0, 1280 and 2560 in windows 0, 1 and 2"}},
        {k4Kb, {16, 1280, 0, 0, 640, 480, 150, 150, "150 windows of 4 KB; the last row ends at a window end"}},
        {k4Kb, {8, 640, 6, 0, 640, 1, 1, 1, "8-bit row 6 crosses the first window end"}},
    };
    for (const SmallCase& c : kCases) {
        const FillCase& f = c.fill;
        Video video(f.bits, f.bytesPerLine, c.geometry);
        GfxFillRect(f.row, f.col, f.width, f.height, 9, 40, 17);
        video.model.FillRect(f.row, f.col, f.width, f.height, 9, 40, 17);
        EXPECT_TRUE(video.MatchesModel()) << f.why;
        EXPECT_EQ(video.Moves(), f.moves) << f.why;
        EXPECT_EQ(gfxState.curWindow, f.windowAfter) << f.why;
    }
}

TEST(GfxFillRect, EightBitPathStoresTheIndexInExactlyThePartsBytes) {
    Video video(8, 640);
    GfxFillRect(0, 0, 3, 1, 0x107, 0x55, 0xAA);  // green, blue and red's high byte: no effect
    EXPECT_EQ(std::vector<uint8_t>(video.adapter.Memory(), video.adapter.Memory() + 4),
              (std::vector<uint8_t>{7, 7, 7, 0}));

    GfxFillRect(1, 1, 5, 1, 0x0C, 0, 0);  // odd start, odd count
    const uint8_t* row1 = video.adapter.Memory() + 640;
    EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 7), (std::vector<uint8_t>{0, 12, 12, 12, 12, 12, 0}));
    EXPECT_EQ(video.Moves(), 0u);
}

TEST(GfxFillRect, ZeroOrNegativeSizesDrawNothingAndMoveNoWindow) {
    const uint16_t kSizes[][2] = {{0, 5}, {5, 0}, {0x8000, 1}, {1, 0xFFFF}, {0xFFFF, 0xFFFF}, {0, 0}};
    for (uint8_t bits : {uint8_t(8), uint8_t(16), uint8_t(24)}) {
        for (const auto& size : kSizes) {
            Video video(bits, uint16_t(640 * (bits == 8 ? 1 : bits / 8)));
            GfxFillRect(300, 10, size[0], size[1], 31, 63, 31);  // row 300 is not in window 0
            EXPECT_TRUE(video.MatchesModel()) << size[0] << " x " << size[1];
            EXPECT_EQ(video.adapter.bios.calls.size(), 0u) << size[0] << " x " << size[1];
        }
    }
}

TEST(GfxSpan8, SplitsAtTheWindowEndAndMovesOnlyForARest) {
    struct SpanCase {
        uint16_t row, col0, col1;
        uint32_t moves;
        uint16_t windowAfter;
        const char* why;
    };
    const SpanCase kCases[] = {
        {102, 0, 639, 1, 1, "256 bytes at FF00h to FFFFh of window 0, 384 from offset 0 of window 1"},
        {102, 0, 255, 0, 0, "ends exactly at the window end: only window 0, no move"},
        {102, 256, 300, 1, 1, "wholly in window 1"},
        {5, 7, 7, 0, 0, "one byte"},
        {5, 9, 8, 0, 0, "col1 below col0: nothing"},
    };
    for (const SpanCase& c : kCases) {
        Video video(8, 640);
        GfxSpan8(c.row, c.col0, c.col1, 0x309);
        video.model.Span8(c.row, c.col0, c.col1, 0x09);
        EXPECT_TRUE(video.MatchesModel()) << c.why;
        EXPECT_EQ(video.Moves(), c.moves) << c.why;
        EXPECT_EQ(gfxState.curWindow, c.windowAfter) << c.why;
    }
    Video video(8, 640);
    GfxSpan8(102, 0, 639, 9);
    const uint8_t* memory = video.adapter.Memory();
    EXPECT_EQ(memory[0xFEFF], 0);
    EXPECT_EQ(memory[0xFF00], 9);
    EXPECT_EQ(memory[0x10000 + 383], 9);
    EXPECT_EQ(memory[0x10000 + 384], 0);
}

TEST(GfxSpan8, LongSpansCrossEveryWindowEndOfASmallWindow) {
    Video video(16, 1280, {1, 1, 4096});
    GfxSpan8(3, 10, 5009, 0xEE);  // 5000 bytes from 3860 on, in windows 3 to 8
    video.model.Span8(3, 10, 5009, 0xEE);
    EXPECT_TRUE(video.MatchesModel());
    EXPECT_EQ(video.Moves(), 6u);
    EXPECT_EQ(gfxState.curWindow, 8);
}

// A mode the module has no drawing path for: nothing stored, no BIOS call.
TEST(GfxDrawing, AnUnservedModeStoresNothingAndMovesNoWindow) {
    VideoMode mode = MakeMode(0x111, 640, 480, 16);
    mode.windowKb = 0, mode.hasWindowKb = true;  // no window A
    TestAdapter video(mode);
    video.SetMode(0x111);
    ASSERT_FALSE(GfxModeServed());
    std::vector<uint8_t> source(256, 0x77);
    FarPtr far = FarAddress(source.data(), uint16_t(source.size()));
    GfxFillRect(100, 0, 640, 100, 31, 63, 31);
    GfxSpan8(200, 0, 600, 5);
    GfxLine(0, 0, 479, 639, 31, 63, 31);
    GfxLineOnScreen(0, 0, 480, 640, 480, 640, 31, 63, 31);
    GfxBlit(far, 16, 300, 0, 16, 16);
    GfxBlitMasked(far, 16, 300, 0, 16, 16);
    EXPECT_EQ(video.bios.calls.size(), 0u);
    std::vector<uint8_t> zero(video.adapter.MemorySize(), 0);
    EXPECT_EQ(0, std::memcmp(zero.data(), video.Memory(), zero.size()));
}

}  // namespace
