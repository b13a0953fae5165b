// Snapshots are written with fast filter and compression settings: whatever
// they are, every pixel must read back as it was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/png_file.h"

namespace {

// Noise, a flat area and a ramp: the filters' and the compressor's cases.
RgbImage TestImage(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(size_t(width) * height * 3);
    uint32_t seed = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.rgb[(size_t(y) * width + x) * 3];
            seed = seed * 1103515245u + 12345u;
            if (y < height / 3) {
                p[0] = uint8_t(seed >> 24), p[1] = uint8_t(seed >> 16), p[2] = uint8_t(seed >> 8);
            } else if (y < 2 * height / 3) {
                p[0] = 0x12, p[1] = 0x34, p[2] = 0x56;
            } else {
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
            }
        }
    }
    return image;
}

TEST(PngWrite, EveryPixelReadsBackAsWritten) {
    for (auto [width, height] : {std::pair{1, 1}, {37, 23}, {640, 480}}) {
        RgbImage image = TestImage(width, height);
        std::string path = "png_write_test.png";  // in the test's build folder
        ASSERT_TRUE(WritePng(path, image));
        RgbImage back;
        std::string error;
        ASSERT_TRUE(ReadPng(path, back, error)) << error;
        std::remove(path.c_str());
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_TRUE(back.rgb == image.rgb) << width << "x" << height;
    }
}

}  // namespace
