// Block copies, the palette load and the key read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "../gfx/gfx.h"
#include "virtual_pc/keyboard.h"
#include "reference_model.h"
#include "test_adapter.h"

namespace {

// A source buffer in its own segment, as the model reads it.
struct Source {
    explicit Source(std::vector<uint8_t> bytes) : data(std::move(bytes)), segment(65536, 0) {
        std::copy(data.begin(), data.end(), segment.begin());
        far = FarAddress(data.data(), uint16_t(data.size()));
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> segment;
    FarPtr far;
};

std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 1);  // never 0 in the first 36
    return bytes;
}

std::vector<uint8_t> Bytes(const uint8_t* from, size_t count) {
    return std::vector<uint8_t>(from, from + count);
}

TEST(GfxBlit, CopiesExactlyWidthBytesPerRowWithEitherRoutine) {
    for (bool masked : {false, true}) {
        TestAdapter video(MakeMode(0x120, 16, 16, 8, 16));
        video.SetMode(0x120);
        GfxFillRect(0, 0, 16, 4, 0xEE, 0, 0);
        Source source(Counting(32));
        (masked ? GfxBlitMasked : GfxBlit)(source.far, 5, 1, 2, 3, 2);
        const uint8_t* memory = video.Memory();
        EXPECT_EQ(Bytes(memory + 16, 7), (std::vector<uint8_t>{0xEE, 0xEE, 1, 8, 15, 0xEE, 0xEE}));
        EXPECT_EQ(Bytes(memory + 32, 7), (std::vector<uint8_t>{0xEE, 0xEE, 36, 43, 50, 0xEE, 0xEE}));
        EXPECT_EQ(Bytes(memory + 48, 16), std::vector<uint8_t>(16, 0xEE)) << "row 3 untouched";
    }
}

struct PitchCase {
    uint16_t pitch, width, height;
    const char* why;
};

TEST(GfxBlit, SourceRowsFollowThePitch) {
    const PitchCase kCases[] = {
        {8, 8, 4, "pitch equal to width: rows back to back"},
        {20, 8, 4, "pitch above width skips the bytes between"},
        {0, 8, 4, "pitch 0 copies the first row into every row"},
        {3, 8, 4, "pitch below width: source rows overlap"},
    };
    for (const PitchCase& c : kCases) {
        TestAdapter video(MakeMode(0x120, 64, 64, 8, 64));
        video.SetMode(0x120);
        ReferenceModel model(video.adapter.MemorySize(), 64, 8);
        Source source(Counting(200));
        GfxBlit(source.far, c.pitch, 2, 3, c.width, c.height);
        model.Blit(source.segment.data(), 0, c.pitch, 2, 3, c.width, c.height, false);
        EXPECT_TRUE(std::equal(model.memory.begin(), model.memory.end(), video.Memory())) << c.why;
    }
    // Spot-check the model itself: pitch 0 repeats row 0.
    TestAdapter video(MakeMode(0x120, 64, 64, 8, 64));
    video.SetMode(0x120);
    Source source(Counting(200));
    GfxBlit(source.far, 0, 0, 0, 4, 3);
    EXPECT_EQ(Bytes(video.Memory() + 128, 4), Bytes(source.data.data(), 4));
}

TEST(GfxBlit, ARowAcrossTheWindowEndSplitsThere) {
    TestAdapter video(MakeMode(0x111, 640, 480, 16));
    video.SetMode(0x111);
    Source source(Counting(1280));
    GfxBlit(source.far, 1280, 51, 0, 1280, 1);
    const uint8_t* memory = video.Memory();
    EXPECT_EQ(Bytes(memory + 0xFF00, 256), Bytes(source.data.data(), 256)) << "end of window 0";
    EXPECT_EQ(Bytes(memory + 0x10000, 1024), Bytes(source.data.data() + 256, 1024)) << "window 1";
    EXPECT_EQ(memory[0xFEFF], 0);
    EXPECT_EQ(memory[0x10400], 0);
    EXPECT_EQ(video.adapter.windowMoves, 1u);
    EXPECT_EQ(gfxState.curWindow, 1);
}

struct MoveCase {
    uint16_t row, width, height;
    uint32_t moves;
    const char* why;
};

TEST(GfxBlit, MovesTheWindowOnlyWhereARowOrARowSkipLeavesIt) {
    const MoveCase kCases[] = {
        {51, 40, 1, 0, "height 1: no step to a next row, though its skip would carry"},
        {51, 40, 2, 1, "the row skip carries into window 1"},
        {255, 1280, 1, 2, "a row ending exactly at the end of window 4 shows window 5"},
        {0, 1280, 480, 9, "the whole screen"},
    };
    for (const MoveCase& c : kCases) {
        for (bool masked : {false, true}) {
            TestAdapter video(MakeMode(0x111, 640, 480, 16));
            video.SetMode(0x111);
            ReferenceModel model(video.adapter.MemorySize(), 1280, 16);
            Source source(Counting(1280));
            (masked ? GfxBlitMasked : GfxBlit)(source.far, 0, c.row, 0, c.width, c.height);
            model.Blit(source.segment.data(), 0, 0, c.row, 0, c.width, c.height, masked);
            EXPECT_TRUE(std::equal(model.memory.begin(), model.memory.end(), video.Memory())) << c.why;
            EXPECT_EQ(video.adapter.windowMoves, c.moves) << c.why << (masked ? " (masked)" : "");
        }
    }
}

TEST(GfxBlitMasked, ZeroSourceBytesLeaveTheDestinationAlone) {
    TestAdapter video(MakeMode(0x120, 16, 16, 8, 16));
    video.SetMode(0x120);
    GfxFillRect(0, 0, 4, 1, 0xAA, 0, 0);
    Source row(std::vector<uint8_t>{0x00, 0x05, 0x00, 0x07});
    GfxBlitMasked(row.far, 4, 0, 0, 4, 1);
    EXPECT_EQ(Bytes(video.Memory(), 4), (std::vector<uint8_t>{0xAA, 0x05, 0xAA, 0x07}));

    // Bytes, not pixels: in a 16-bit mode the zero low byte of a pixel is skipped.
    TestAdapter deep(MakeMode(0x121, 16, 16, 16, 32));
    deep.SetMode(0x121);
    GfxFillRect(0, 0, 1, 1, 31, 63, 31);  // FFh, FFh
    Source pixel(std::vector<uint8_t>{0x00, 0x1F});
    GfxBlitMasked(pixel.far, 2, 0, 0, 2, 1);
    EXPECT_EQ(Bytes(deep.Memory(), 2), (std::vector<uint8_t>{0xFF, 0x1F}));
}

TEST(GfxBlit, ZeroOrNegativeSizesCopyNothingAndMoveNoWindow) {
    const uint16_t kSizes[][2] = {{0, 3}, {3, 0}, {0x8000, 1}, {1, 0x9000}};
    for (const auto& size : kSizes) {
        for (bool masked : {false, true}) {
            TestAdapter video(MakeMode(0x111, 640, 480, 16));
            video.SetMode(0x111);
            Source source(Counting(64));
            (masked ? GfxBlitMasked : GfxBlit)(source.far, 8, 300, 0, size[0], size[1]);
            std::vector<uint8_t> zero(video.adapter.MemorySize(), 0);
            EXPECT_TRUE(std::equal(zero.begin(), zero.end(), video.Memory())) << size[0] << " x " << size[1];
            EXPECT_EQ(video.bios.calls.size(), 0u);
        }
    }
}

TEST(GfxSetDacBlock, LoadsTheRegistersInOneBiosCall) {
    TestAdapter video(MakeMode(0x101, 640, 480, 8));
    video.SetMode(0x101);
    GfxState before = gfxState;
    Source table(std::vector<uint8_t>{1, 2, 3, 60, 61, 62});
    GfxSetDacBlock(table.far, 5, 2);
    EXPECT_EQ(video.bios.calls.at(0x101012), 1u);
    EXPECT_EQ(video.bios.calls.size(), 1u);
    EXPECT_EQ(video.adapter.dac.Get(5), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(video.adapter.dac.Get(6), (std::array<uint8_t, 3>{60, 61, 62}));
    EXPECT_NE(video.adapter.dac.Get(7), (std::array<uint8_t, 3>{0, 0, 0})) << "register 7 keeps its value";
    EXPECT_EQ(std::memcmp(&before, &gfxState, sizeof before), 0);
}

TEST(GfxReadKey, ReturnsTheCharacterCodeWithAZeroHighByte) {
    Keyboard keyboard(-1);
    keyboard.Push(PcKey{0x41, 0x1E});
    Adapter adapter(ModeTable{}, AdapterGeometry{});
    Bios bios(adapter, &keyboard);
    InstallBios(&bios);
    EXPECT_EQ(GfxReadKey(), 0x0041);
    EXPECT_EQ(bios.calls.at(0x160000), 1u);
    InstallBios(nullptr);
}

}  // namespace
