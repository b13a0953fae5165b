// GOPCHECK's golden table, anchored outside the drawing code: every screen
// size drawn with the test sequence at 24 bits on the linear reference
// model, the CRC of each stage's blue, green and red bytes recomputed with
// zlib's crc32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <utility>

#include "platform/uefi/gop_golden.h"
#include "stage_model.h"

namespace {

TEST(GopGoldenTable, EveryEntryIsTheReferenceModelsPicture) {
    ASSERT_GT(kGopGoldenCount, 0);
    for (uint16_t i = 0; i < kGopGoldenCount; ++i) {
        const GopGolden& entry = kGopGolden[i];
        SCOPED_TRACE(::testing::Message() << entry.width << "x" << entry.height);
        std::vector<std::vector<uint8_t>> pages =
            StageModel(StageMode{kGopStageModeNumber, entry.width, entry.height, 24}).Pages();
        ASSERT_EQ(pages.size(), 3u);
        for (int stage = 0; stage < 3; ++stage) {
            EXPECT_EQ(entry.crc[stage], uint32_t(crc32(0, pages[stage].data(), uInt(pages[stage].size()))))
                << "stage " << stage + 1;
        }
    }
}

// One entry a size, and the sizes OVMF's std VGA offers first among them.
TEST(GopGoldenTable, HoldsEachSizeOnce) {
    std::set<std::pair<uint16_t, uint16_t>> sizes;
    for (uint16_t i = 0; i < kGopGoldenCount; ++i) {
        EXPECT_TRUE(sizes.insert({kGopGolden[i].width, kGopGolden[i].height}).second)
            << kGopGolden[i].width << "x" << kGopGolden[i].height;
    }
    for (auto size : {std::make_pair(640, 480), std::make_pair(800, 600), std::make_pair(1024, 768)}) {
        EXPECT_EQ(sizes.count({uint16_t(size.first), uint16_t(size.second)}), 1u);
    }
}

}  // namespace
