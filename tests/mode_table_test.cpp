// Mode tables read from files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "virtual_pc/mode_table.h"
#include "run_dctest.h"

namespace {

TEST(ModeTable, ReadsPlainLinesWithTheirFields) {
    ModeTable table;
    std::string error;
    ASSERT_TRUE(ParseModeTable("# geometry\n"
                               "111 640 480 16\n"
                               "0x112 640 480 24 bpl=2048 win=32 gran=4 seg=B000 attr=03  # padded\n"
                               "11Ah 1280 1024 16 win=0 gran=0\n",
                               "t", table, error))
        << error;
    ASSERT_EQ(table.modes.size(), 3u);
    const VideoMode& plain = table.modes[0];
    EXPECT_EQ(plain.number, 0x111);
    EXPECT_EQ(plain.bytesPerLine, 0) << "derived by the adapter";
    EXPECT_FALSE(plain.hasWindowKb);
    const VideoMode& padded = table.modes[1];
    EXPECT_EQ(padded.number, 0x112);
    EXPECT_EQ(padded.bytesPerLine, 2048);
    EXPECT_EQ(padded.windowKb, 32);
    EXPECT_EQ(padded.granularityKb, 4);
    EXPECT_EQ(padded.segment, 0xB000);
    EXPECT_EQ(padded.winAAttributes, 0x03);
    EXPECT_EQ(table.modes[2].number, 0x11A);
    EXPECT_TRUE(table.modes[2].hasWindowKb) << "a WinSize of 0 is kept, for testing";
    EXPECT_EQ(table.memoryKb, 0u);
}

TEST(ModeTable, ReplaysEveryMeasuredBiosTableUnchanged) {
    const char* kTables[] = {"dosbox-0.74-s3.txt", "seavgabios-cirrus.txt", "seavgabios-ati.txt"};
    for (const char* name : kTables) {
        std::ifstream file(TestData(name));
        std::stringstream text;
        text << file.rdbuf();
        ModeTable table;
        std::string error;
        EXPECT_TRUE(ParseModeTable(text.str(), name, table, error)) << error;
        EXPECT_GT(table.modes.size(), 10u) << name;
        EXPECT_GT(table.memoryKb, 0u) << name;
    }
    ModeTable table;
    std::string error;
    ASSERT_TRUE(ParseModeTable(
        "4F00 ax=004F sig=VESA ver=0200 mem64k=32 oem=\"x\"\nmodelist at C000:2EAB\n"
        "M 0111 640x480 bpp16 mm6 attr001B wa07 wb00 gran16 size64 segAA000 segB0000 bpsl1280 pl1\n"
        "M 010D 320x200 bpp15 mm6 attr00BB wa06 wb00 gran0 size64 segAA000 segB0000 bpsl640 pl1\n"
        "END rc=0\n",
        "probe", table, error))
        << error;
    EXPECT_EQ(table.memoryKb, 2048u);
    ASSERT_EQ(table.modes.size(), 2u);
    EXPECT_EQ(table.modes[0].granularityKb, 16);
    EXPECT_EQ(table.modes[0].windowKb, 64);
    EXPECT_EQ(table.modes[0].bytesPerLine, 1280);
    EXPECT_EQ(table.modes[1].winAAttributes, 0x06);
    EXPECT_EQ(table.modes[1].granularityKb, 0);
}

// A probe read from the boot disk's COM1 as it came, between the loader's
// lines: it replays when the probe ended cleanly, and names the line when not.
TEST(ModeTable, TakesAProbeBetweenTheBootLoadersLines) {
    const std::string probe =
        "4F00 ax=004F sig=VESA ver=0300 mem64k=256 oem=\"x\"\r\n"
        "M 0111 640x480 bpp16 mm6 attr00BB wa07 wb00 gran64 size64 segAA000 segB0000 bpsl1280 pl1\r\n"
        "END rc=0\r\n";
    struct Case {
        const char* before;
        const char* after;
        int badLine;  // 0: it replays
    };
    const Case kCases[] = {
        {"dctest boot: running PROBE.COM\r\n", "dctest boot: exit status 0, video mode 03h\r\n", 0},
        {"dctest boot: running PROBE.COM\r\n", "dctest boot: exit status 0, no video BIOS\r\n", 0},
        {"dctest boot: running PROBE.COM\r\n", "dctest boot: exit status 1, video mode 03h\r\n", 5},
        {"", "dctest boot: unknown DOS call AH=19h, AX=1900h\r\n", 4},
        {"dctest boot: cannot read the disk\r\n", "", 1},
    };
    for (const Case& c : kCases) {
        ModeTable table;
        std::string error;
        std::string text = c.before + probe + c.after;
        EXPECT_EQ(ParseModeTable(text, "com1.txt", table, error), c.badLine == 0) << c.before << c.after;
        if (c.badLine == 0) {
            EXPECT_EQ(table.modes.size(), 1u);
            EXPECT_EQ(table.memoryKb, 16384u);
        } else {
            std::string want = "com1.txt:" + std::to_string(c.badLine) + ": the probe did not end cleanly: dctest boot: ";
            EXPECT_EQ(error.rfind(want, 0), 0u) << error;
        }
    }
}

TEST(ModeTable, AMalformedLineIsAnErrorNamingIt) {
    const char* kBad[] = {
        "111 640 480\n",           "111 640 480 sixteen\n", "11G 640 480 16\n",
        "111 640 480 16 win=\n",   "111 640 480 16 foo=1\n", "111 640 480 16 bpl=70000\n",
        "M 0111 640-480 bpp16\n",  "M 0111 640x480 gran64\n",
    };
    for (const char* line : kBad) {
        ModeTable table;
        std::string error;
        EXPECT_FALSE(ParseModeTable(std::string("111 640 480 16\n") + line, "modes.txt", table, error))
            << line;
        EXPECT_EQ(error.rfind("modes.txt:2:", 0), 0u) << error;
    }
}

}  // namespace
