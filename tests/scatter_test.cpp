// The random source and the scatter it draws.
#include <gtest/gtest.h>

#include "../patterns/patterns.h"
#include "tools/png_file.h"
#include "run_dctest.h"

namespace {

TEST(RandomSource, FirstValuesFromTheFixedSeed) {
    SeedRandom(1958);
    const int16_t kFirst[] = {22706, 4067, 14434, 8810, 12329};
    for (int16_t expected : kFirst) EXPECT_EQ(NextRandom(), expected);
}

TEST(RandomSource, ScalesIntoRangeAndAlwaysConsumesAStep) {
    SeedRandom(1958);
    EXPECT_EQ(Random(639), 442);
    EXPECT_EQ(Random(479), 59);
    EXPECT_EQ(Random(31), 13);
    EXPECT_EQ(Random(62), 16);
    EXPECT_EQ(Random(31), 11);

    SeedRandom(1958);
    EXPECT_EQ(Random(1), 0);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(NextRandom(), 14434) << "Random(1) and Random(0) each took one step";

    SeedRandom(1958);
    int16_t most = 0;
    for (int i = 0; i < 100000; ++i) {
        int16_t r = NextRandom();
        ASSERT_GE(r, 0);
        most = std::max(most, r);
        ASSERT_LT(Random(255), 255);
    }
    EXPECT_EQ(most, 32767) << "bit 31 of the state never reaches the value";
}

// The scatter computed from scratch: position and colour of each of the 5000
// pixels, packed and expanded as the adapter shows them.
RgbImage ExpectedScatter(int width, int height, int bits) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(size_t(width) * height * 3, 0);
    uint32_t state = 1958;
    auto next = [&] {
        state = state * 22695477u + 1;
        return int32_t((state >> 16) & 0x7FFF);
    };
    auto random = [&](int32_t n) { return int32_t(next() * n / 32768); };
    int level = bits == 24 ? 255 : 31;
    int greenBound = bits == 16 ? 62 : level;
    for (int i = 0; i < 5000; ++i) {
        int col = random(width - 1) + 1;
        int row = random(height - 1) + 1;
        int red = random(level), green = random(greenBound), blue = random(level);
        uint8_t* out = &image.rgb[(size_t(row) * width + col) * 3];
        if (bits == 24) {
            out[0] = uint8_t(red), out[1] = uint8_t(green), out[2] = uint8_t(blue);
        } else {
            out[0] = ExpandComponent(uint32_t(red), 5);
            out[1] = ExpandComponent(uint32_t(green), bits == 16 ? 6 : 5);
            out[2] = ExpandComponent(uint32_t(blue), 5);
        }
    }
    return image;
}

struct ScatterCase {
    const char* mode;
    int width, height, bits;
    std::vector<std::string> adapter;
};

TEST(RandomScatter, TheProgramDrawsExactlyTheFixedSeedScatter) {
    const ScatterCase kCases[] = {
        {"111", 640, 480, 16, {}},
        {"110", 640, 480, 15, {}},
        {"10D", 320, 200, 15, {}},
        {"112", 640, 480, 24, {}},
        {"11B", 1280, 1024, 24, {"--window-kb", "4", "--granularity-kb", "1"}},
        {"117", 1024, 768, 16, {"--window-kb", "1"}},
    };
    for (const ScatterCase& c : kCases) {
        std::string dir = MakeTempDir("scatter");
        std::vector<std::string> args = {"--headless", "--fast", "--snapshots", dir};
        args.insert(args.end(), c.adapter.begin(), c.adapter.end());
        DctestRun run = RunDctest(args, std::string(c.mode) + "\n    ");
        ASSERT_EQ(run.status, 0) << c.mode << run.err;
        RgbImage shown;
        std::string error;
        ASSERT_TRUE(ReadPng(dir + "/stage-1.png", shown, error)) << error;
        RgbImage expected = ExpectedScatter(c.width, c.height, c.bits);
        ASSERT_EQ(shown.width, expected.width) << c.mode;
        ASSERT_EQ(shown.height, expected.height) << c.mode;
        size_t differing = 0;
        for (size_t i = 0; i < expected.rgb.size(); ++i) differing += shown.rgb[i] != expected.rgb[i];
        EXPECT_EQ(differing, 0u) << c.mode;
    }
}

TEST(RandomScatter, FirstPixelOf640x480At16Bits) {
    std::string dir = MakeTempDir("first-pixel");
    DctestRun run = RunDctest({"--headless", "--fast", "--snapshots", dir}, "111\n    ");
    ASSERT_EQ(run.status, 0);
    RgbImage shown;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/stage-1.png", shown, error)) << error;
    const uint8_t* pixel = &shown.rgb[(60 * 640 + 443) * 3];
    EXPECT_EQ(pixel[0], ExpandComponent(13, 5));
    EXPECT_EQ(pixel[1], ExpandComponent(16, 6));
    EXPECT_EQ(pixel[2], ExpandComponent(11, 5));
}

}  // namespace
