// The golden table that DCCHECK holds its read-back against, anchored
// outside the drawing code: every entry drawn with the test sequence on the
// linear reference model, its three CRCs recomputed with zlib's crc32 over
// the visible page (bit 15 of a 15-bit pixel left out, as a card need not
// store it).
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "check/golden.h"
#include "stage_model.h"

namespace {

uint32_t ZlibPageCrc(std::vector<uint8_t> page, uint8_t bits) {
    if (bits == 15) {
        for (size_t i = 1; i < page.size(); i += 2) page[i] &= 0x7F;
    }
    return uint32_t(crc32(0, page.data(), uInt(page.size())));
}

TEST(GoldenTable, EveryEntryIsTheReferenceModelsPicture) {
    ASSERT_GT(kGoldenCrcCount, 0);
    for (uint16_t i = 0; i < kGoldenCrcCount; ++i) {
        const GoldenCrcs& entry = kGoldenCrcs[i];
        SCOPED_TRACE(::testing::Message() << std::hex << entry.mode << "h " << std::dec << entry.width << "x"
                                          << entry.height << "x" << int(entry.bitsPerPixel));
        std::vector<std::vector<uint8_t>> pages =
            StageModel(StageMode{entry.mode, entry.width, entry.height, entry.bitsPerPixel}).Pages();
        ASSERT_EQ(pages.size(), 3u);
        for (int stage = 0; stage < 3; ++stage) {
            EXPECT_EQ(entry.crc[stage], ZlibPageCrc(pages[stage], entry.bitsPerPixel)) << "stage " << stage + 1;
        }
    }
}

// The table knows every standard 15-, 16- and 24-bit mode.
TEST(GoldenTable, HoldsEveryStandardDirectColourMode) {
    std::set<uint16_t> modes;
    for (uint16_t i = 0; i < kGoldenCrcCount; ++i) modes.insert(kGoldenCrcs[i].mode);
    for (uint16_t mode = 0x10D; mode <= 0x11B; ++mode) EXPECT_EQ(modes.count(mode), 1u) << std::hex << mode;
}

}  // namespace
