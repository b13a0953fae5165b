// Lines: the pixels the error term chooses, the window moves of the offset
// steps, 24-bit pixels across window ends, and the on-screen variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../gfx/gfx.h"
#include "reference_model.h"
#include "test_adapter.h"

namespace {

struct PixelChoiceCase {
    uint16_t row0, col0, row1, col1;
    std::vector<LinePoint> pixels;  // in drawing order
};

const PixelChoiceCase kPixelChoices[] = {
    {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
    {2, 4, 0, 0, {{2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},  // a tie steps both ways: not the same pixels
    {0, 0, 7, 3, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}},
    {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    {3, 3, 3, 3, {{3, 3}}},
    {5, 1, 5, 4, {{5, 1}, {5, 2}, {5, 3}, {5, 4}}},
    {4, 6, 1, 6, {{4, 6}, {3, 6}, {2, 6}, {1, 6}}},
};

// The model's own line must agree with the worked examples before anything
// is checked against it.
TEST(ReferenceLinePoints, FollowTheWorkedExamples) {
    for (const PixelChoiceCase& c : kPixelChoices) {
        EXPECT_EQ(ReferenceLinePoints(c.row0, c.col0, c.row1, c.col1), c.pixels)
            << c.row0 << "," << c.col0 << " to " << c.row1 << "," << c.col1;
    }
    EXPECT_EQ(ReferenceLinePoints(0, 0, 480, 640).size(), 641u);
}

// In an 8-bit mode each pixel is one byte: exactly the listed ones are set.
TEST(GfxLine, ChoosesTheWorkedExamplesPixels) {
    for (const PixelChoiceCase& c : kPixelChoices) {
        TestAdapter video(MakeMode(0x120, 16, 16, 8, 16));
        video.SetMode(0x120);
        GfxLine(c.row0, c.col0, c.row1, c.col1, 0x1A5, 0x11, 0x22);  // the index is red's low byte
        std::vector<uint8_t> expected(256, 0);
        for (const LinePoint& p : c.pixels) expected[p.row * 16 + p.col] = 0xA5;
        EXPECT_EQ(std::vector<uint8_t>(video.Memory(), video.Memory() + 256), expected)
            << c.row0 << "," << c.col0 << " to " << c.row1 << "," << c.col1;
    }
}

struct StepCase {
    uint8_t bits;
    uint16_t bytesPerLine, row0, col0, row1, col1;
    uint32_t moves;
    uint16_t windowAfter;
    const char* why;
};

// 64 KB windows, from window 0; the bytes are checked against the model.
TEST(GfxLine, StepsMoveTheWindowOnCarryAndBorrow) {
    const StepCase kCases[] = {
        {16, 1280, 51, 0, 51, 639, 1, 1, "along row 51: FFFEh in window 0 at column 127, 0 of window 1 next"},
        {16, 1280, 52, 0, 51, 0, 2, 0, "starts at 0400h of window 1; the step up borrows to FF00h of window 0"},
        {16, 1280, 51, 128, 52, 127, 3, 1, "left borrows to window 0, down carries back: ends at 04FEh"},
        {16, 1280, 0, 0, 479, 639, 9, 9, "a diagonal down the screen"},
        {16, 1280, 479, 639, 0, 0, 10, 0, "the same diagonal upward, from window 9"},
        {24, 1920, 34, 80, 34, 90, 1, 1, "through the straddling pixel 85; pixel 86 finds window 1 shown"},
        {24, 1920, 34, 90, 34, 80, 4, 0, "leftward: borrow, straddle, and back to window 0 for pixel 84"},
        {24, 1920, 33, 85, 35, 85, 1, 1, "down through the straddle; the next step carries to window 1"},
        {24, 1920, 34, 85, 32, 85, 2, 0, "up from the straddle: window 0 shown again for the next pixel"},
        {8, 640, 0, 0, 7, 3, 0, 0, "8-bit along the rows: one byte a pixel"},
    };
    for (const StepCase& c : kCases) {
        TestAdapter video(MakeMode(0x120, 640, 480, c.bits, c.bytesPerLine));
        video.SetMode(0x120);
        ReferenceModel model(video.adapter.MemorySize(), c.bytesPerLine, c.bits);
        GfxLine(c.row0, c.col0, c.row1, c.col1, 0x13, 0x2C, 0x1D);
        model.Line(c.row0, c.col0, c.row1, c.col1, 0x13, 0x2C, 0x1D);
        EXPECT_TRUE(std::equal(model.memory.begin(), model.memory.end(), video.Memory())) << c.why;
        EXPECT_EQ(video.adapter.windowMoves, c.moves) << c.why;
        EXPECT_EQ(gfxState.curWindow, c.windowAfter) << c.why;
    }
}

TEST(GfxLine, EndPointsOfTheWorkedStepsLandAtTheirOffsets) {
    TestAdapter video(MakeMode(0x111, 640, 480, 16));
    video.SetMode(0x111);
    GfxLine(52, 0, 51, 0, 31, 63, 31);
    EXPECT_EQ(video.Memory()[0x10400], 0xFF) << "start: 0400h of window 1";
    EXPECT_EQ(video.Memory()[0x0FF00], 0xFF) << "end: FF00h of window 0";
    GfxLine(51, 128, 52, 127, 1, 0, 0);
    EXPECT_EQ(video.Memory()[0x10000 + 0x04FE + 1], 0x08) << "end: 04FEh of window 1";
}

// Windows below 64 KB: a step along the rows longer than the window jumps
// to the window it lands in.
TEST(GfxLine, StepsLongerThanASmallWindowLandInTheRightWindow) {
    TestAdapter video(MakeMode(0x120, 1024, 600, 16, 4096), {1, 1, 4096});
    video.SetMode(0x120);
    ReferenceModel model(video.adapter.MemorySize(), 4096, 16);
    GfxLine(2, 100, 9, 97, 7, 7, 7);  // rows four windows apart
    model.Line(2, 100, 9, 97, 7, 7, 7);
    EXPECT_TRUE(std::equal(model.memory.begin(), model.memory.end(), video.Memory()));
    EXPECT_EQ(video.adapter.windowMoves, 8u) << "one move a pixel, windows 8 to 36";
    EXPECT_EQ(gfxState.curWindow, 36);
}

struct OnScreenCase {
    uint16_t row0, col0, row1, col1;
    const char* why;
};

// The pixels of GfxLine inside the screen, and nothing else.
TEST(GfxLineOnScreen, DrawsTheLinesPixelsThatLieOnTheScreen) {
    const uint16_t kRows = 768, kCols = 1024;
    const OnScreenCase kCases[] = {
        {0, 0, kRows, kCols, "first diagonal: its end point is one row below the screen"},
        {0, kCols, kRows, 0, "second diagonal: starts one column right of the screen"},
        {10, 1100, 10, 900, "enters from the right"},
        {700, 5, 900, 40, "leaves at the bottom"},
        {800, 0, 900, 10, "wholly below the screen"},
        {3, 4, 9, 20, "wholly on the screen"},
    };
    for (const OnScreenCase& c : kCases) {
        // 1024x768x16 fills exactly 24 windows: row 768 would need a 25th.
        TestAdapter video(MakeMode(0x117, kCols, kRows, 16), {64, 64, 1536});
        video.SetMode(0x117);
        ReferenceModel model(video.adapter.MemorySize(), 2048, 16);
        GfxLineOnScreen(c.row0, c.col0, c.row1, c.col1, kRows, kCols, 10, 50, 10);
        for (const LinePoint& p : ReferenceLinePoints(c.row0, c.col0, c.row1, c.col1)) {
            if (p.row < kRows && p.col < kCols) model.PutPixel(p.row, p.col, 10, 50, 10);
        }
        EXPECT_TRUE(std::equal(model.memory.begin(), model.memory.end(), video.Memory())) << c.why;
        EXPECT_LE(video.adapter.WindowPosition(), 23) << c.why << ": no window past video memory";
        EXPECT_TRUE(video.adapter.GuardsIntact()) << c.why;
    }
}

}  // namespace
