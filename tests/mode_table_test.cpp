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

// The probe's last line: the strings of a VBE 2.0 BIOS, or why there are
// none; a table without it (an older probe's, DCCHECK's) has none either.
TEST(ModeTable, TakesTheVbe2StringsWhereTheProbeGaveThem) {
    struct Case {
        const char* line;
        bool strings;
        const char *vendor, *product, *revision;
    };
    const Case kCases[] = {
        {"4F00 VBE2 ax=004F sig=VESA ver=0200 vendor=\"LGPL VGABIOS Developers\" product=\"Bochs VBE Adapter\" "
         "rev=\"$Id: vbe.c 292 2021-06-03 12:24:22Z vruppert $\"\r",
         true, "LGPL VGABIOS Developers", "Bochs VBE Adapter", "$Id: vbe.c 292 2021-06-03 12:24:22Z vruppert $"},
        {"4F00 VBE2 ax=004F sig=VESA ver=0300 vendor=\"# not a comment\" product=\"\" rev=\"\"  ", true,
         "# not a comment", "", ""},
        {"4F00 VBE2 ax=004F sig=VESA ver=0102 no strings: below VBE 2.0", false, "", "", ""},
        {"4F00 VBE2 ax=014F sig=VBE2 ver=0000 no strings: no VESA answer", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : kCases) {
        ModeTable table;
        std::string error;
        ASSERT_TRUE(ParseModeTable("4F00 ax=004F sig=VESA ver=0200 mem64k=16 oem=\"x\"\nM 0111 640x480 bpp16\n"
                                   "END rc=0\n" + std::string(c.line) + "\n",
                                   "t", table, error))
            << error;
        EXPECT_EQ(table.hasVbe2Strings, c.strings) << c.line;
        EXPECT_EQ(table.vendor, c.vendor);
        EXPECT_EQ(table.product, c.product);
        EXPECT_EQ(table.revision, c.revision);
        EXPECT_EQ(table.oem, "x") << "the VBE 1.x header's, whatever the VBE 2.0 line says";
    }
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

TEST(ModeTable, PlainLinesTakeEveryFieldOfTheModeInformation) {
    ModeTable table;
    std::string error;
    ASSERT_TRUE(ParseModeTable("120 640 480 32 seg=A000 attr=03 segb=A000 attrb=05 modeattr=9B mm=6 red=8@0 "
                               "green=8@8 blue=8@16 rsvd=8@24 dc=02 winfunc=C0001234 lfb=E0000000 planes=1 "
                               "pages=3 linbpl=2560\n"
                               "121 640 480 8 winfunc=0 green=6@5\n",
                               "t", table, error))
        << error;
    const VideoMode& m = table.modes[0];
    EXPECT_EQ(m.winAAttributes, 0x03);
    EXPECT_EQ(m.segmentB, 0xA000);
    EXPECT_EQ(m.winBAttributes, 0x05);
    EXPECT_EQ(m.modeAttributes, 0x9B);
    EXPECT_EQ(m.memoryModel, 6);
    EXPECT_EQ(m.fields[kRed].position, 0);
    EXPECT_EQ(m.fields[kBlue].position, 16);
    EXPECT_EQ(m.fields[kReserved].size, 8);
    EXPECT_EQ(m.directColourInfo, 0x02);
    EXPECT_TRUE(m.hasWindowFunction);
    EXPECT_EQ(m.windowFunction, 0xC0001234u);
    EXPECT_EQ(m.physBase, 0xE0000000u);
    EXPECT_EQ(m.pages, 3);
    EXPECT_EQ(m.linBytesPerLine, 2560);
    const VideoMode& packed = table.modes[1];
    EXPECT_EQ(packed.memoryModel, 4) << "packed pixel from the depth";
    EXPECT_TRUE(packed.hasWindowFunction);
    EXPECT_EQ(packed.windowFunction, 0u) << "a null WinFuncPtr";
    EXPECT_TRUE(packed.hasField[kGreen]);
    EXPECT_FALSE(packed.hasField[kRed]) << "the others stay the depth's";
}

TEST(ModeTable, ProbeHeaderAndTheirOddLinesReplay) {
    ModeTable table;
    std::string error;
    ASSERT_TRUE(ParseModeTable("4F00 ax=004F sig=VESA ver=0102 cap=00000001 mem64k=16 oem=\"Card #1 \"x\"\"\n"
                               "modelist at C000:2EAB\n"
                               "M 0112 ax=014F\n"
                               "M 0111 640x480 bpp16 R5@10 G5@5 B5@0 X1@15\n"
                               "CLOBBER 4F00: EAX.hi BP ES\n"
                               "CLOBBER 4F01: DS\n",
                               "probe", table, error))
        << error;
    EXPECT_EQ(table.version, 0x0102);
    EXPECT_EQ(table.capabilities, 1u);
    EXPECT_EQ(table.oem, "Card #1 \"x\"") << "a # inside the quotes is no comment";
    EXPECT_EQ(table.modeListAddress, 0xC2EABu);
    EXPECT_FALSE(table.modeListInBlock);
    EXPECT_TRUE(table.modes[0].refused);
    EXPECT_EQ(table.modes[0].refusedWith, 0x014F);
    EXPECT_EQ(table.modes[1].fields[kGreen].size, 5) << "odd masks are kept";
    EXPECT_EQ(table.clobbers[0], kChangesBp | kChangesEs);
    EXPECT_EQ(table.clobbers[1], kChangesDs);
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

// Each refused with the line it is on, and nothing cut or wrapped.
TEST(ModeTable, WhatATableCannotHoldIsRefusedByLine) {
    std::string many, block = "modelist at 1000:15E2\n";
    for (int i = 0; i < 256; ++i) many += std::to_string(1000 + i) + " 320 200 16\n";
    for (int i = 0; i < 111; ++i) block += std::to_string(1000 + i) + " 320 200 16\n";
    struct Case {
        std::string text, error;
    };
    const Case kCases[] = {
        {"114 65535 2 24\n",
         "t:1: expected a line that fits BytesPerScanLine: 65535 pixels of 24 bits take 196605 bytes, more than "
         "65535: 114 65535 2 24"},
        {"M 0111 64030x480 bpp16 bpsl0\n",
         "t:1: expected a line that fits BytesPerScanLine: 64030 pixels of 16 bits take 128060 bytes, more than "
         "65535: M 0111 64030x480 bpp16 bpsl0"},
        {"111 640 480 16\n112 640 480 24\nM 0111 640x480 bpp16\n",
         "t:3: mode 111h is listed twice, first at line 1: M 0111 640x480 bpp16"},
        {many, "t:256: more than 255 modes; a BIOS's list ends with FFFFh within 256 entries: 1255 320 200 16"},
        {block, "t: 111 modes do not fit the 256-byte VBE 00h block, where its mode list lies (at most 110)"},
        {"M 0111 640x480 bpp16 gran64 gran16\n",
         "t:1: expected each field once, not 'gran16' again: M 0111 640x480 bpp16 gran64 gran16"},
        {"M 0111 640x480 bpp16 speed9\n", "t:1: expected a known field, not 'speed9': M 0111 640x480 bpp16 speed9"},
        {"111 640 480 16 red=5\n", "t:1: expected the field 'red=5': 111 640 480 16 red=5"},
        {"111 640 480 16 winfunc=C000:1234\n",
         "t:1: expected the field 'winfunc=C000:1234': 111 640 480 16 winfunc=C000:1234"},
        {"M 0112 ax=004F\n", "t:1: expected ax= with the failing status alone: M 0112 ax=004F"},
        {"modelist at A000:0000\n",
         "t:1: expected a mode list in RAM or ROM, not in video memory: modelist at A000:0000"},
        {"modelist has no FFFFh within 512 entries\n",
         "t:1: expected a mode list with its FFFFh end (--fault list-without-end makes one): modelist has no "
         "FFFFh within 512 entries"},
        {"4F00 ax=014F sig=VESA ver=0200 mem64k=16 oem=\"\"\n",
         "t:1: expected ax=004F (a BIOS that answered VBE 00h), not 'ax=014F': 4F00 ax=014F sig=VESA ver=0200 "
         "mem64k=16 oem=\"\""},
        {"CLOBBER 4F02: BP\n", "t:1: expected CLOBBER 4F00: or 4F01: and register names: CLOBBER 4F02: BP"},
        {"CLOBBER 4F00: XY\n", "t:1: expected register names, not 'XY': CLOBBER 4F00: XY"},
    };
    for (const Case& c : kCases) {
        ModeTable table;
        std::string error;
        EXPECT_FALSE(ParseModeTable(c.text, "t", table, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
