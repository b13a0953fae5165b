// The built program's three stage snapshots for every direct-colour mode of
// the default table, under several window geometries, compared pixel for
// pixel with the test sequence drawn on the linear reference model.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/png_file.h"
#include "stage_model.h"
#include "run_dctest.h"

namespace {

const StageMode kModes[] = {
    {0x10D, 320, 200, 15},   {0x10E, 320, 200, 16},   {0x10F, 320, 200, 24},
    {0x110, 640, 480, 15},   {0x111, 640, 480, 16},   {0x112, 640, 480, 24},
    {0x113, 800, 600, 15},   {0x114, 800, 600, 16},   {0x115, 800, 600, 24},
    {0x116, 1024, 768, 15},  {0x117, 1024, 768, 16},  {0x118, 1024, 768, 24},
    {0x119, 1280, 1024, 15}, {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24},
};

struct Geometry {
    const char* name;
    std::vector<std::string> args;
};

const Geometry kGeometries[] = {
    {"Window64", {}},
    {"Window32", {"--window-kb", "32"}},
    {"Granularity4", {"--granularity-kb", "4"}},
    {"Window4Granularity4", {"--window-kb", "4", "--granularity-kb", "4"}},
};

// Empty when they match; else how many pixels differ and the first few.
std::string ImageDifferences(const RgbImage& expected, const RgbImage& actual) {
    std::ostringstream out;
    if (expected.width != actual.width || expected.height != actual.height) {
        out << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
            << expected.height;
        return out.str();
    }
    size_t differing = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            size_t at = (size_t(y) * expected.width + x) * 3;
            if (std::equal(&expected.rgb[at], &expected.rgb[at] + 3, &actual.rgb[at])) continue;
            if (differing++ < 5) {
                out << "\n  row " << y << ", column " << x << ": " << int(actual.rgb[at]) << ","
                    << int(actual.rgb[at + 1]) << "," << int(actual.rgb[at + 2]) << ", expected "
                    << int(expected.rgb[at]) << "," << int(expected.rgb[at + 1]) << ","
                    << int(expected.rgb[at + 2]);
            }
        }
    }
    if (differing == 0) return "";
    return std::to_string(differing) + " pixels differ:" + out.str();
}

struct StageCase {
    StageMode mode;
    const Geometry* geometry;
};

void PrintTo(const StageCase& c, std::ostream* out) {
    *out << std::hex << c.mode.number << "h " << c.geometry->name;
}

class StageImages : public ::testing::TestWithParam<StageCase> {};

// Runs the program for the mode with the extra arguments and compares its
// three snapshots with the model's.
void ExpectStagesMatchModel(const StageMode& mode, const std::vector<std::string>& extra,
                            const StageModel::Damage& damage = {}) {
    std::string dir = MakeTempDir("stages");
    std::vector<std::string> args = {"--headless", "--fast", "--snapshots", dir};
    args.insert(args.end(), extra.begin(), extra.end());
    char reply[16];
    std::snprintf(reply, sizeof reply, "%X\n    ", unsigned(mode.number));
    DctestRun run = RunDctest(args, reply);
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<RgbImage> expected = StageModel(mode).Stages(damage);
    for (size_t stage = 0; stage < expected.size(); ++stage) {
        std::string path = dir + "/stage-" + std::to_string(stage + 1) + ".png";
        RgbImage actual;
        std::string error;
        ASSERT_TRUE(ReadPng(path, actual, error)) << error;
        EXPECT_EQ(ImageDifferences(expected[stage], actual), "") << "stage " << stage + 1;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/stage-4.png"));
    std::filesystem::remove_all(dir);
}

TEST_P(StageImages, MatchTheSequenceDrawnOnTheModel) {
    ExpectStagesMatchModel(GetParam().mode, GetParam().geometry->args);
}

// Modes of a table of our own: the numbers 10Fh and 112h at 16 bits, whose
// band formula at level 31 makes bands centreRow - 3 rows high, most of them
// below the screen; and padded lines.
TEST(StageImages, OtherTablesMatchTheModelToo) {
    const StageMode kOwnModes[] = {
        {0x112, 640, 480, 16},
        {0x10F, 320, 200, 15},
        {0x111, 640, 480, 16, 2048},
        {0x112, 640, 480, 24, 2048},
    };
    std::string table = MakeTempDir("modes") + "/modes.txt";
    for (const StageMode& mode : kOwnModes) {
        std::ofstream(table) << std::hex << mode.number << std::dec << " " << mode.width << " "
                             << mode.height << " " << int(mode.bits) << " bpl="
                             << StageModel::LineBytes(mode) << "\n";
        SCOPED_TRACE(::testing::Message() << std::hex << mode.number << "h, " << std::dec << int(mode.bits)
                                          << " bits, " << StageModel::LineBytes(mode) << " bytes a line");
        ExpectStagesMatchModel(mode, {"--modes", table});
        ExpectStagesMatchModel(mode, {"--modes", table, "--window-kb", "4", "--granularity-kb", "4"});
    }
}

// Faults that lose stored bits show in the snapshots as the model's memory
// without them: every store of those bits is lost, so they stay as the mode
// set cleared them.
TEST(StageImages, StoreFaultsShowAsTheModelWithoutTheLostBits) {
    auto lowGreen = [](std::vector<uint8_t>& memory) {
        for (size_t a = 0; a < memory.size(); a += 2) memory[a] &= 0xDF;
    };
    auto straddle = [](uint32_t windowBytes) {
        return [windowBytes](std::vector<uint8_t>& memory) {
            for (size_t a = windowBytes; a < memory.size(); a += windowBytes) memory[a] = 0;
        };
    };
    ExpectStagesMatchModel(kModes[4], {"--fault", "drop-low-green"}, lowGreen);
    ExpectStagesMatchModel(kModes[5], {"--fault", "drop-24-straddle"}, straddle(65536));
    ExpectStagesMatchModel(kModes[5], {"--fault", "drop-24-straddle", "--window-kb", "4", "--granularity-kb", "1"},
                           straddle(4096));
}

std::vector<StageCase> AllCases() {
    std::vector<StageCase> cases;
    for (const StageMode& mode : kModes) {
        for (const Geometry& geometry : kGeometries) cases.push_back(StageCase{mode, &geometry});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, StageImages, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<StageCase>& info) {
                             char name[64];
                             std::snprintf(name, sizeof name, "Mode%Xh_%s", unsigned(info.param.mode.number),
                                           info.param.geometry->name);
                             return std::string(name);
                         });

// Pixels whose colours the pattern tables state outright, read from the
// snapshots of 111h (640x480, 16 bits) without the model.
TEST(StageImages, Mode111hShowsTheTablesColours) {
    std::string dir = MakeTempDir("facts");
    DctestRun run = RunDctest({"--headless", "--fast", "--snapshots", dir}, "111\n    ");
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage bands, gradient;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/stage-2.png", bands, error)) << error;
    ASSERT_TRUE(ReadPng(dir + "/stage-3.png", gradient, error)) << error;
    auto rgb = [](const RgbImage& image, int row, int col) {
        const uint8_t* p = &image.rgb[(size_t(row) * image.width + col) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // 5- and 6-bit components as the snapshot shows them.
    auto of = [](int red, int green, int blue) {
        return std::vector<int>{ExpandComponent(red, 5), ExpandComponent(green, 6), ExpandComponent(blue, 5)};
    };
    EXPECT_EQ(rgb(bands, 0, 0), of(0, 0, 0)) << "the first rectangle is black";
    EXPECT_EQ(rgb(bands, 13, 620), of(0, 62, 0)) << "band 1 at i = 31";
    EXPECT_EQ(rgb(bands, 25, 639), of(0, 62, 0)) << "its last pixel";
    EXPECT_EQ(rgb(bands, 416, 620), of(31, 31, 0)) << "band 32 at i = 31: green is level, not doubled";
    EXPECT_EQ(rgb(bands, 300, 5), of(25, 0, 20)) << "rows 208 to 389 hold no band: the fill";
    EXPECT_EQ(rgb(gradient, 240, 320), of(0, 0, 0)) << "the centre is black";
    EXPECT_EQ(rgb(gradient, 245, 320), of(0, 10, 5)) << "5 rows below the centre";
    EXPECT_EQ(rgb(gradient, 209, 289), of(0, 62, 31)) << "top left corner of the square";
    std::filesystem::remove_all(dir);
}

// 115h (800x600, 24 bits) has a band height of 0: stage 2 is the fill and the
// diagonals alone. Row 0, column 800, where the second diagonal starts, is
// the first pixel of row 1 in memory; it keeps the fill.
TEST(StageImages, Mode115hShowsTheFillAndDiagonalsOnly) {
    std::string dir = MakeTempDir("facts");
    DctestRun run = RunDctest({"--headless", "--fast", "--snapshots", dir}, "115\n    ");
    ASSERT_EQ(run.status, 0) << run.err;
    RgbImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/stage-2.png", image, error)) << error;
    auto rgb = [&](int row, int col) {
        const uint8_t* p = &image.rgb[(size_t(row) * image.width + col) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(rgb(1, 0), (std::vector<int>{50, 100, 70}));
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{150, 200, 150})) << "the first diagonal";
    EXPECT_EQ(rgb(0, 799), (std::vector<int>{50, 100, 70})) << "the second diagonal starts off the screen";
    EXPECT_EQ(rgb(1, 799), (std::vector<int>{200, 150, 200})) << "its first pixel on the screen";
    EXPECT_EQ(rgb(300, 0), (std::vector<int>{50, 100, 70})) << "no band";
    std::filesystem::remove_all(dir);
}

}  // namespace
