// The golden table that DCCHECK holds its read-back against, anchored
// outside the drawing code: every entry drawn with the test sequence on the
// linear reference model, its three CRCs recomputed with zlib's crc32 over
// the visible page (bit 15 of a 15-bit pixel left out, as a card need not
// store it).
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

#include "check/golden.h"
#include "stage_model.h"

namespace {

TEST(GoldenTable, EveryEntryIsTheReferenceModelsPicture) {
    ASSERT_GT(kGoldenCrcCount, 0);
    for (uint16_t i = 0; i < kGoldenCrcCount; ++i) {
        const GoldenCrcs& entry = kGoldenCrcs[i];
        SCOPED_TRACE(::testing::Message() << std::hex << entry.mode << "h " << std::dec << entry.width << "x"
                                          << entry.height << "x" << int(entry.bitsPerPixel));
        std::vector<uint32_t> crcs =
            StageModel(StageMode{entry.mode, entry.width, entry.height, entry.bitsPerPixel}).PageCrcs();
        ASSERT_EQ(crcs.size(), 3u);
        for (int stage = 0; stage < 3; ++stage) EXPECT_EQ(entry.crc[stage], crcs[stage]) << "stage " << stage + 1;
    }
}

std::array<uint32_t, 3> ModelCrcs(uint16_t number, const GoldenCrcs& geometry) {
    std::vector<uint32_t> model =
        StageModel(StageMode{number, geometry.width, geometry.height, geometry.bitsPerPixel}).PageCrcs();
    std::array<uint32_t, 3> crcs = {};
    for (size_t stage = 0; stage < model.size() && stage < 3; ++stage) crcs[stage] = model[stage];
    return crcs;
}

// Each geometry once, under 0 (any number: a card's own numbers draw the same
// picture) but where the model's picture depends on the number, 10Fh and
// 112h, which are kept under their own.
TEST(GoldenTable, KeyedByGeometryWhereThePictureIs) {
    std::set<std::tuple<uint16_t, uint16_t, uint16_t, uint8_t>> keys;
    for (uint16_t i = 0; i < kGoldenCrcCount; ++i) {
        const GoldenCrcs& entry = kGoldenCrcs[i];
        SCOPED_TRACE(::testing::Message() << std::hex << entry.mode << "h " << std::dec << entry.width << "x"
                                          << entry.height << "x" << int(entry.bitsPerPixel));
        EXPECT_TRUE(keys.insert({entry.mode, entry.width, entry.height, entry.bitsPerPixel}).second);
        ASSERT_TRUE(entry.mode == 0 || entry.mode == 0x10F || entry.mode == 0x112);
        EXPECT_EQ(GoldenKey(entry.mode == 0 ? 0x18A : entry.mode), entry.mode);
        std::array<uint32_t, 3> table = {entry.crc[0], entry.crc[1], entry.crc[2]};
        if (entry.mode == 0) {
            // A card's number, a standard one of another geometry, one with flag bits.
            for (uint16_t number : {0x18A, 0x111, 0x410F}) {
                EXPECT_EQ(ModelCrcs(number, entry), table) << "drawn as " << std::hex << number << "h";
            }
        } else {
            EXPECT_NE(ModelCrcs(0x18A, entry), table) << "10Fh and 112h draw their bands otherwise";
        }
    }
}

// The table knows the geometry of every standard 15-, 16- and 24-bit mode.
TEST(GoldenTable, HoldsEveryStandardDirectColourMode) {
    const uint16_t kSizes[5][2] = {{320, 200}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (uint16_t mode = 0x10D; mode <= 0x11B; ++mode) {
        const uint16_t* size = kSizes[(mode - 0x10D) / 3];
        const uint8_t bits = uint8_t(15 + (mode - 0x10D) % 3 + ((mode - 0x10D) % 3 == 2 ? 7 : 0));
        int found = 0;
        for (uint16_t i = 0; i < kGoldenCrcCount; ++i) {
            const GoldenCrcs& g = kGoldenCrcs[i];
            found += g.mode == GoldenKey(mode) && g.width == size[0] && g.height == size[1] && g.bitsPerPixel == bits;
        }
        EXPECT_EQ(found, 1) << std::hex << mode;
    }
}

}  // namespace
