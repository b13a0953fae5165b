// The virtual VBE BIOS and adapter as a program meets them: both windows and
// the window function, the scan line and display start, the controller
// block and its mode list, the vector table, and the faults that lose what
// is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "virtual_pc/bios.h"
#include "virtual_pc/low_memory.h"
#include "virtual_pc/screen.h"
#include "virtual_pc/window_access.h"

namespace {

// A table as a file would hold it.
std::string ModeTableText(const ModeTable& table) {
    std::string text;
    for (const VideoMode& m : table.modes) {
        char line[128];
        std::snprintf(line, sizeof line, "%X %u %u %u bpl=%u modeattr=%X lfb=%X\n", unsigned(m.number),
                      unsigned(m.width), unsigned(m.height), unsigned(m.bitsPerPixel), unsigned(DerivedBytesPerLine(m)),
                      unsigned(m.modeAttributes), unsigned(m.physBase));
        text += line;
    }
    return text;
}

class VirtualBios : public ::testing::Test {
protected:
    void Load(const std::string& tableText, uint32_t memoryKb = 4096) {
        ModeTable table;
        std::string error;
        ASSERT_TRUE(ParseModeTable(tableText, "table", table, error)) << error;
        AdapterGeometry geometry;
        geometry.memoryKb = memoryKb;
        adapter = std::make_unique<Adapter>(table, geometry);
        adapter->faults = faults;
        bios = std::make_unique<Bios>(*adapter, nullptr);
        bios->faults = biosFaults;
        InstallBios(bios.get());
    }
    void TearDown() override { InstallBios(nullptr); }

    Registers Vbe(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, FarPtr buffer = {}) {
        Registers regs = {};
        regs.ax = ax, regs.bx = bx, regs.cx = cx, regs.dx = dx;
        regs.es = buffer.segment, regs.di = buffer.offset;
        CallInterrupt(0x10, regs);
        return regs;
    }
    void SetMode(uint16_t mode) { ASSERT_EQ(Vbe(kVbeSetMode, mode).ax, kVbeOk); }
    ModeInfoBlock Info(uint16_t mode) {
        ModeInfoBlock info = {};
        EXPECT_EQ(Vbe(kVbeGetModeInfo, 0, mode, 0, FarAddress(&info, sizeof info)).ax, kVbeOk);
        return info;
    }
    uint8_t Read(uint16_t segment, uint16_t offset) {
        uint8_t value = 0xFF;
        adapter->ReadWindow(segment, offset, value);
        return value;
    }

    AdapterFaults faults;
    BiosFaults biosFaults;
    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<Bios> bios;
};

// Two windows of 32 KB side by side, and the split of a card whose window A
// reads and window B writes at one segment.
TEST_F(VirtualBios, EachWindowReadsAndWritesWhereItStands) {
    Load("120 640 480 16 win=32 gran=32 seg=A000 attr=07 segb=A800 attrb=07\n"
         "121 640 480 16 win=64 gran=64 seg=A000 attr=03 segb=A000 attrb=05\n");
    SetMode(0x120);
    ASSERT_EQ(Vbe(kVbeWindowControl, 0x0001, 0, 3).ax, kVbeOk);  // B to 96 KB
    WindowStore8(0xA800, 5, 0x5A);
    EXPECT_EQ(adapter->Memory()[3 * 32768 + 5], 0x5A) << "through window B's segment";
    WindowStore8(0xA000, 5, 0x3C);
    EXPECT_EQ(adapter->Memory()[5], 0x3C) << "and back to window A";
    ASSERT_EQ(Vbe(kVbeWindowControl, 0x0000, 0, 3).ax, kVbeOk);
    EXPECT_EQ(Read(0xA000, 5), 0x5A) << "what B wrote, read through A at the same position";
    EXPECT_EQ(Vbe(kVbeWindowControl, 0x0101).dx, 3) << "B's position";

    SetMode(0x121);
    Vbe(kVbeWindowControl, 0x0000, 0, 1);  // A, the reading one, at 64 KB
    Vbe(kVbeWindowControl, 0x0001, 0, 2);  // B, the writing one, at 128 KB
    adapter->Memory()[65536 + 9] = 0x11;
    WindowStore8(0xA000, 9, 0x22);
    EXPECT_EQ(adapter->Memory()[131072 + 9], 0x22) << "a store reaches the writable window";
    EXPECT_EQ(Read(0xA000, 9), 0x11) << "a read the readable one";
}

TEST_F(VirtualBios, AWindowTheModeLacksCannotMove) {
    Load("111 640 480 16\n");
    SetMode(0x111);
    ModeInfoBlock info = Info(0x111);
    EXPECT_EQ(info.WinBAttributes, 0);
    EXPECT_EQ(Vbe(kVbeWindowControl, 0x0001, 0, 1).ax, 0x014F);
    EXPECT_EQ(Vbe(kVbeWindowControl, 0x0200, 0, 1).ax, 0x014F) << "BH 02h is no subfunction";
}

TEST_F(VirtualBios, AClaimedWindowBShowsNothing) {
    faults.claimWindowB = true;
    Load("111 640 480 16\n");
    SetMode(0x111);
    ModeInfoBlock info = Info(0x111);
    EXPECT_EQ(info.WinBAttributes, 0x07);
    EXPECT_EQ(info.WinBSegment, 0xB000) << "above the 64 KB of window A";
    EXPECT_EQ(Vbe(kVbeWindowControl, 0x0001, 0, 1).ax, kVbeOk) << "it even moves";
    WindowStore8(0xB000, 0, 0x77);
    EXPECT_EQ(Read(0xB000, 0), 0xFF);
    for (uint32_t i = 0; i < adapter->MemorySize(); ++i) ASSERT_EQ(adapter->Memory()[i], 0) << i;
}

// A far call to WinFuncPtr moves a window as 4F05 does; the address is the
// one 4F01 gives, the BIOS's own or a probed BIOS's.
TEST_F(VirtualBios, TheWindowFunctionMovesAsVbe05Does) {
    Load("111 640 480 16 gran=16 segb=A000 attrb=03\n112 640 480 24 winfunc=F0001320\n113 800 600 15 winfunc=0\n");
    SetMode(0x111);
    ModeInfoBlock info = Info(0x111);
    ASSERT_EQ(info.WinFuncPtr, kRomWindowFunction);
    Registers regs = {};
    regs.bx = 0x0000, regs.dx = 5, regs.si = 0x1234;
    ASSERT_TRUE(bios->FarCall(uint16_t(info.WinFuncPtr >> 16), uint16_t(info.WinFuncPtr), regs));
    EXPECT_EQ(regs.si, 0x1234);
    EXPECT_EQ(adapter->WindowPosition(Adapter::kWindowA), 5);
    EXPECT_EQ(Vbe(kVbeWindowControl, 0x0100).dx, 5) << "where 4F05 says it is";
    regs.bx = 0x0001, regs.dx = 7;
    ASSERT_TRUE(bios->FarCall(0xC000, 0x8080, regs));
    EXPECT_EQ(adapter->WindowPosition(Adapter::kWindowB), 7);
    EXPECT_TRUE(bios->FarCall(0xF000, 0x1320, regs)) << "a probed BIOS's entry is served too";
    EXPECT_TRUE(bios->FarCall(0xF132, 0x0000, regs)) << "by linear address";
    EXPECT_EQ(Info(0x113).WinFuncPtr, 0u);
    EXPECT_FALSE(bios->FarCall(0, 0, regs)) << "no code at a null pointer";

    faults.windowFunctionSwapsWindows = true;
    Load("111 640 480 16 gran=16 segb=A000 attrb=03\n");
    SetMode(0x111);
    regs.bx = 0x0000, regs.dx = 4;
    bios->FarCall(0xC000, 0x8080, regs);
    EXPECT_EQ(adapter->WindowPosition(Adapter::kWindowA), 0);
    EXPECT_EQ(adapter->WindowPosition(Adapter::kWindowB), 4) << "the fault moves the other window";
}

// 4F06 with 4 MB: worked examples of what a BIOS must answer.
TEST_F(VirtualBios, ScanLineLengthAgreesWithTheMemory) {
    Load("111 640 480 16\n112 640 480 24\n102 800 600 4 bpl=100\n");
    struct Case {
        uint16_t mode;
        uint8_t bl;
        uint16_t cx;
        uint16_t ax, bx, cxOut, dx;
        const char* why;
    };
    const Case kCases[] = {
        {0x111, 0x01, 0, 0x004F, 1280, 640, 3276, "get: the mode's own line; 4194304 / 1280 lines"},
        {0x111, 0x00, 1000, 0x004F, 2000, 1000, 2097, "set 1000 pixels"},
        {0x111, 0x02, 2001, 0x004F, 2001, 1000, 2096, "set bytes: whole pixels in CX"},
        {0x111, 0x03, 0, 0x004F, 8738, 4369, 0, "maximum: 480 lines in 4 MB"},
        {0x111, 0x00, 639, 0x014F, 0, 0, 0, "narrower than the screen"},
        {0x111, 0x02, 8740, 0x014F, 0, 0, 0, "480 lines no longer fit"},
        {0x112, 0x00, 700, 0x004F, 2100, 700, 1997, "24 bits: 3 bytes a pixel, no rounding"},
        {0x112, 0x03, 0, 0x004F, 8736, 2912, 0, "maximum in whole pixels"},
        {0x102, 0x01, 0, 0x004F, 100, 800, 10485, "planar: a bit a pixel in each of 4 planes"},
        {0x102, 0x00, 1024, 0x004F, 128, 1024, 8192, "set 1024 pixels"},
        {0x111, 0x04, 0, 0x014F, 0, 0, 0, "no such subfunction"},
    };
    for (const Case& c : kCases) {
        SetMode(c.mode);
        Registers r = Vbe(kVbeScanLineLength, c.bl, c.cx);
        EXPECT_EQ(r.ax, c.ax) << c.why;
        if (r.ax != kVbeOk) continue;
        EXPECT_EQ(r.bx, c.bx) << c.why;
        EXPECT_EQ(r.cx, c.cxOut) << c.why;
        if (c.bl != 0x03) EXPECT_EQ(r.dx, c.dx) << c.why;
    }
    SetMode(0x111);
    Vbe(kVbeScanLineLength, 0x00, 1000);
    SetMode(0x111);
    EXPECT_EQ(Vbe(kVbeScanLineLength, 0x01).bx, 1280) << "a mode set brings the mode's own line back";
    EXPECT_EQ(Vbe(kVbeSetMode, 0x0003).ax, kVbeOk);
    EXPECT_EQ(Vbe(kVbeScanLineLength, 0x01).ax, 0x034F) << "not in a text mode";

    faults.scanLineMaxWrong = true;
    Load("111 640 480 16\n");
    SetMode(0x111);
    EXPECT_EQ(Vbe(kVbeScanLineLength, 0x00, 1000).dx, 3276) << "the fault: the lines of 1280 bytes";
}

TEST_F(VirtualBios, DisplayStartRoundTripsWhereTheScreenFits) {
    Load("111 640 480 16\n", 1024);  // 1 MB: 1.7 pages
    SetMode(0x111);
    struct Case {
        uint8_t bl;
        uint16_t x, y;
        uint16_t ax;
    };
    const Case kCases[] = {
        {0x00, 0, 1, 0x004F}, {0x80, 1, 0, 0x004F}, {0x00, 128, 339, 0x004F},  // the last whole page
        {0x00, 129, 339, 0x014F}, {0x00, 0, 340, 0x014F}, {0x02, 0, 0, 0x014F},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Vbe(kVbeDisplayStart, c.bl, c.x, c.y).ax, c.ax) << c.x << "," << c.y;
    }
    Registers got = Vbe(kVbeDisplayStart, 0xFF01);
    EXPECT_EQ(got.ax, kVbeOk);
    EXPECT_EQ(got.bx >> 8, 0) << "BH 00h";
    EXPECT_EQ(got.cx, 128);
    EXPECT_EQ(got.dx, 339) << "the last start set that fitted";
    EXPECT_EQ(adapter->DisplayStartOffset(), 339u * 1280 + 256);

    faults.displayStartGarbage = true;
    Load("111 640 480 16\n");
    SetMode(0x111);
    Vbe(kVbeDisplayStart, 0x00, 3, 100);
    got = Vbe(kVbeDisplayStart, 0x01);
    EXPECT_EQ(uint32_t(got.dx) << 16 | got.cx, 100u * 1280 + 6) << "the fault: the start in bytes";
}

// The controller block: 256 bytes to a VBE 1.x caller, 512 to one that
// asks with "VBE2", with the mode list in ROM and nothing past the block.
TEST_F(VirtualBios, ControllerBlockKeepsToItsSize) {
    Load("111 640 480 16\n112 640 480 24\n");
    uint8_t buffer[600];
    for (bool vbe2 : {false, true}) {
        std::memset(buffer, 0xEE, sizeof buffer);
        if (vbe2) std::memcpy(buffer, "VBE2", 4);
        Registers r = Vbe(kVbeGetControllerInfo, 0, 0, 0, FarAddress(buffer, sizeof buffer));
        ASSERT_EQ(r.ax, kVbeOk);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "VESA");
        size_t size = vbe2 ? 512 : 256;
        EXPECT_NE(buffer[size - 1], 0xEE) << "the whole block is written";
        for (size_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << vbe2 << " " << i;
        uint16_t listOffset = uint16_t(buffer[0x0E] | buffer[0x0F] << 8);
        uint16_t listSegment = uint16_t(buffer[0x10] | buffer[0x11] << 8);
        EXPECT_EQ(listSegment, 0xC000);
        std::vector<uint16_t> list;
        for (int i = 0; i < 4; ++i) {
            list.push_back(uint16_t(FarLoad8(listSegment, uint16_t(listOffset + 2 * i)) |
                                    FarLoad8(listSegment, uint16_t(listOffset + 2 * i + 1)) << 8));
        }
        EXPECT_EQ(list, (std::vector<uint16_t>{0x111, 0x112, 0xFFFF, 0})) << vbe2;
        uint32_t oem = uint32_t(buffer[6] | buffer[7] << 8 | buffer[8] << 16 | buffer[9] << 24);
        EXPECT_EQ(FarLoad8(uint16_t(oem >> 16), uint16_t(oem)), 'd') << "the OEM string, in ROM or the block";
        EXPECT_EQ((buffer[0x16] | buffer[0x17] | buffer[0x18] | buffer[0x19]) != 0, vbe2) << "a vendor name for VBE 2.0 callers";
    }

    biosFaults.infoBlockOverrun = true;
    Load("111 640 480 16\n");
    std::memset(buffer, 0xEE, sizeof buffer);
    std::memcpy(buffer, "VBE2", 4);
    Vbe(kVbeGetControllerInfo, 0, 0, 0, FarAddress(buffer, sizeof buffer));
    EXPECT_NE(buffer[512], 0xEE) << "the fault writes past 512";
    EXPECT_EQ(buffer[528], 0xEE) << "16 bytes";
}

TEST_F(VirtualBios, TheModeListEndsAsTheTableAndFaultsSay) {
    struct Case {
        std::string table;
        bool withoutEnd, refusedMode;
        std::vector<uint16_t> head;  // the list's first entries
        size_t length;               // to its FFFFh
    };
    const Case kCases[] = {
        {"111 640 480 16\n101 640 480 8\n", false, false, {0x111, 0x101, 0xFFFF}, 2},
        {"111 640 480 16\n100 640 400 8\n", false, true, {0x111, 0x100, 0x101, 0xFFFF}, 3},
        {"111 640 480 16\n", true, false, {0x111, kListFiller, kListFiller}, 300},
    };
    for (const Case& c : kCases) {
        biosFaults = BiosFaults{};
        biosFaults.listWithoutEnd = c.withoutEnd, biosFaults.listsRefusedMode = c.refusedMode;
        Load(c.table);
        std::vector<uint16_t> list = bios->ModeList();
        ASSERT_GE(list.size(), c.head.size());
        EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + long(c.head.size())), c.head);
        EXPECT_EQ(std::find(list.begin(), list.end(), 0xFFFF) - list.begin(), long(c.length));
        if (c.refusedMode) {
            ModeInfoBlock info;
            EXPECT_EQ(Vbe(kVbeGetModeInfo, 0, 0x101, 0, FarAddress(&info, sizeof info)).ax, 0x014F);
        }
    }
    // A BIOS that listed its modes in the caller's block is replayed so.
    biosFaults = BiosFaults{};
    Load("4F00 ax=004F sig=VESA ver=0300 mem64k=64 oem=\"x\"\nmodelist at 1000:15E2\nM 0112 ax=014F\n"
         "M 0111 640x480 bpp16\n");
    uint8_t block[256];
    FarPtr at = FarAddress(block, sizeof block);
    Vbe(kVbeGetControllerInfo, 0, 0, 0, at);
    EXPECT_EQ(block[0x0E] | block[0x0F] << 8, at.offset + 0x22);
    EXPECT_EQ(block[0x10] | block[0x11] << 8, at.segment);
    EXPECT_EQ(block[0x22] | block[0x23] << 8, 0x112);
    EXPECT_EQ(block[0x26] | block[0x27] << 8, 0xFFFF);
    ModeInfoBlock info;
    EXPECT_EQ(Vbe(kVbeGetModeInfo, 0, 0x112, 0, FarAddress(&info, sizeof info)).ax, 0x014F) << "as probed";
    EXPECT_EQ(Vbe(kVbeSetMode, 0x112).ax, 0x014F);
}

// The vector table and BIOS data area a check can read: a mode set changes
// the video fields and the font vector 43h only, unless the fault is on.
TEST_F(VirtualBios, AModeSetChangesOnlyTheVideoPartsOfLowMemory) {
    for (bool fault : {false, true}) {
        biosFaults.ivtChanged = fault;
        Load("111 640 480 16\n");
        EXPECT_EQ(FarLoad8(0x0000, 0x10 * 4 + 2) | FarLoad8(0x0000, 0x10 * 4 + 3) << 8, 0xC000) << "INT 10h";
        EXPECT_EQ(FarLoad8(0x0040, 0x49), 0x03) << "text mode 3";
        std::vector<uint8_t> before(HostLowMemory(), HostLowMemory() + kLowMemoryBytes);
        SetMode(0x111);
        std::vector<int> changed;
        for (uint32_t i = 0; i < kLowMemoryBytes; ++i) {
            if (HostLowMemory()[i] != before[i]) changed.push_back(int(i));
        }
        for (int i : changed) {
            bool font = i / 4 == 0x43;
            bool video = (i >= 0x449 && i <= 0x466) || (i >= 0x484 && i <= 0x48A);
            bool vector6D = i / 4 == 0x6D;
            EXPECT_TRUE(font || video || (fault && vector6D)) << std::hex << i;
        }
        EXPECT_EQ(std::count_if(changed.begin(), changed.end(), [](int i) { return i / 4 == 0x6D; }) > 0, fault);
    }
}

// Faults that lose what is stored: seen by a read through the window at
// once, and in video memory once the stores are committed (as a snapshot
// does), whatever way the bytes were stored.
TEST_F(VirtualBios, LostBitsAndBytesAreLostWhenStored) {
    faults.dropLowGreen = true;
    Load("111 640 480 16\n");
    SetMode(0x111);
    WindowFillWord(0xA000, 0, 0xFFFF, 8);
    EXPECT_EQ(Read(0xA000, 0), 0xDF);
    EXPECT_EQ(Read(0xA000, 1), 0xFF);
    adapter->CommitStores();
    EXPECT_EQ(adapter->Memory()[2], 0xDF);
    EXPECT_EQ(adapter->Memory()[3], 0xFF);

    faults = AdapterFaults{};
    faults.dropStraddleByte = true;
    Load("112 640 480 24 gran=16\n");
    SetMode(0x112);
    Vbe(kVbeWindowControl, 0, 0, 3);  // 48 KB: the window holds 64 KB, at 16 KB from its end
    WindowFill3(0xA000, 16384 - 2, 0x3C5AC3, 4);
    EXPECT_EQ(Read(0xA000, 16383), 0x5A);
    EXPECT_EQ(Read(0xA000, 16384), 0x00) << "the byte at 64 KB is lost";
    EXPECT_EQ(Read(0xA000, 16385), 0xC3);
    Vbe(kVbeWindowControl, 0, 0, 4);  // the move commits
    EXPECT_EQ(adapter->Memory()[65536], 0x00);
    EXPECT_EQ(adapter->Memory()[65537], 0xC3);
    WindowStore8(0xA000, 0, 0x77);
    EXPECT_EQ(Read(0xA000, 0), 0x00) << "at every position";
}

// The word fill against the pattern laid byte by byte: lengths on both sides
// of the 8 KB from which equal bytes go to the C library's byte fill, both
// phases of the word, and a fill cut at the end of the window.
TEST_F(VirtualBios, AWordFillLaysItsPatternAtEveryLengthAndPhase) {
    struct FillCase {
        uint16_t offset;
        uint32_t count;
        uint16_t word;
    };
    const FillCase kCases[] = {
        {0, 63, 0x1234},   {0, 64, 0x1234},    {1, 64, 0x1234},     {0, 65, 0x1234},  {1, 65, 0x1234},
        {3, 127, 0x1234},  {1, 4095, 0x1234},  {0, 4096, 0x1234},   {7, 8191, 0x1234}, {1, 8192, 0x1234},
        {1, 4096, 0x5A5A}, {2, 70, 0x5A5A},    {3, 8191, 0x5A5A},   {1, 8192, 0x5A5A}, {65536 - 100, 300, 0x1234},
    };
    Load("111 640 480 16\n");
    for (const FillCase& c : kCases) {
        SetMode(0x111);  // clears the memory
        WindowFillWord(0xA000, c.offset, c.word, c.count);
        std::vector<uint8_t> expected(65536 + 64, 0);
        for (uint32_t i = 0; i < c.count && c.offset + i < 65536; ++i) {
            expected[c.offset + i] = uint8_t(i % 2 ? c.word >> 8 : c.word);
        }
        std::vector<uint8_t> stored(adapter->Memory(), adapter->Memory() + expected.size());
        EXPECT_EQ(stored, expected) << "offset " << c.offset << ", " << c.count << " bytes of " << std::hex << c.word;
    }
    EXPECT_TRUE(adapter->GuardsIntact());
}

TEST_F(VirtualBios, WindowNotAtZeroUntilItsFirstMove) {
    faults.windowNotAtZero = true;
    Load("111 640 480 16 gran=16\n");
    SetMode(0x111);
    EXPECT_EQ(Vbe(kVbeWindowControl, 0x0100).dx, 0) << "it says 0";
    WindowStore8(0xA000, 0, 0x42);
    EXPECT_EQ(adapter->Memory()[16384], 0x42) << "but shows granule 1";
    Vbe(kVbeWindowControl, 0, 0, 0);
    WindowStore8(0xA000, 0, 0x43);
    EXPECT_EQ(adapter->Memory()[0], 0x43) << "until it is moved, to 0 as well";
}


// The screen shows the memory from the display start, a logical line apart,
// in the mode's own colour fields.
TEST_F(VirtualBios, TheScreenShowsWhatTheCardWouldShow) {
    Load("120 2 2 16 red=5@10 green=5@5 blue=5@0 rsvd=1@15\n121 2 2 32 red=8@0 blue=8@16\n", 64);
    SetMode(0x120);
    uint8_t* memory = adapter->Memory();
    const uint16_t kPixels[] = {0b0'11111'00000'00001, 0b1'00001'11111'00000, 0, 0, 0b0'00000'00000'11111};
    for (int i = 0; i < 5; ++i) memory[2 * i] = uint8_t(kPixels[i]), memory[2 * i + 1] = uint8_t(kPixels[i] >> 8);
    RgbImage image;
    ASSERT_TRUE(RenderScreen(*adapter, image));
    EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin(), image.rgb.begin() + 6),
              (std::vector<uint8_t>{255, 0, 8, 8, 255, 0})) << "5:5:5 as the table says, bit 15 left out";
    ASSERT_EQ(Vbe(kVbeScanLineLength, 0x02, 6).ax, kVbeOk);  // a line of 3 pixels
    ASSERT_EQ(Vbe(kVbeDisplayStart, 0x00, 1, 0).ax, kVbeOk);
    ASSERT_TRUE(RenderScreen(*adapter, image));
    EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin(), image.rgb.begin() + 3), (std::vector<uint8_t>{8, 255, 0}))
        << "from the second pixel";
    EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin() + 6, image.rgb.begin() + 9), (std::vector<uint8_t>{0, 0, 255}))
        << "the next row 6 bytes on";

    SetMode(0x121);
    const uint8_t kBytes[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(adapter->Memory(), kBytes, 4);
    ASSERT_TRUE(RenderScreen(*adapter, image));
    EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin(), image.rgb.begin() + 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}))
        << "red low, as its fields say";
}


// The linear frame buffer at PhysBasePtr holds the memory the windows show;
// a mode set with bit 14 is linear where the mode has one.
TEST_F(VirtualBios, TheLinearBufferHoldsWhatTheWindowShows) {
    Load(ModeTableText(DefaultModeTable()));
    ModeInfoBlock info = Info(0x111);
    EXPECT_EQ(info.ModeAttributes & 0x80, 0x80);
    ASSERT_EQ(info.PhysBasePtr, kDefaultLinearBase);
    SetMode(0x4111);
    EXPECT_EQ(Vbe(kVbeGetMode).bx, 0x4111) << "4F03 says linear";
    const uint8_t kBytes[] = {1, 2, 3};
    EXPECT_EQ(adapter->WritePhysical(kDefaultLinearBase + 65536 + 5, kBytes, 3), 3u);
    SetMode(0x8111);  // banked, memory kept
    Vbe(kVbeWindowControl, 0, 0, 1);
    EXPECT_EQ(Read(0xA000, 6), 2) << "through the window";
    WindowStore8(0xA000, 9, 0x44);
    uint8_t got[2] = {};
    EXPECT_EQ(adapter->ReadPhysical(kDefaultLinearBase + 65536 + 9, got, 2), 2u) << "and back, banked too";
    EXPECT_EQ(got[0], 0x44);
    EXPECT_EQ(adapter->ReadPhysical(kDefaultLinearBase + adapter->MemorySize() - 1, got, 2), 1u)
        << "nothing past the memory";
    EXPECT_EQ(adapter->ReadPhysical(0xD0000000, got, 1), 0u);
    EXPECT_EQ(Vbe(kVbeSetMode, 0x4102).ax, 0x014F) << "the planar mode has no linear buffer";

    faults.linearShifted = true;
    Load(ModeTableText(DefaultModeTable()));
    SetMode(0x111);
    adapter->Memory()[65536] = 0x77;
    EXPECT_EQ(adapter->ReadPhysical(kDefaultLinearBase, got, 1), 1u);
    EXPECT_EQ(got[0], 0x77) << "the fault: 64 KB further on";
    adapter->Memory()[1] = 0x78;
    EXPECT_EQ(adapter->ReadPhysical(kDefaultLinearBase + adapter->MemorySize() - 65535, got, 1), 1u);
    EXPECT_EQ(got[0], 0x78) << "wrapping at the memory's end";

    faults = AdapterFaults{};
    faults.mirrorKb = 4096;
    Load(ModeTableText(DefaultModeTable()), 16384);
    SetMode(0x111);
    adapter->WritePhysical(kDefaultLinearBase + 4096 * 1024 + 3, kBytes, 1);
    EXPECT_EQ(adapter->Memory()[3], 1) << "memory that repeats above 4 MB";
}

// The DAC behind 4F08, 4F09 and the VGA ports: one set of entries, at the
// width in force.
TEST_F(VirtualBios, TheDacAgreesThroughEveryDoor) {
    Load("101 640 480 8\n");
    SetMode(0x101);
    EXPECT_EQ(Vbe(kVbeGetControllerInfo).ax, kVbeOk);
    EXPECT_EQ(HighByte(Vbe(0x4F08, 0x0001).bx), 6);
    EXPECT_EQ(HighByte(Vbe(0x4F08, 0x0800).bx), 8);
    EXPECT_EQ(HighByte(Vbe(0x4F08, 0x0001).bx), 8);
    adapter->PortOut(0x3C8, 5);
    for (uint8_t c : {200, 100, 50}) adapter->PortOut(0x3C9, c);
    uint8_t palette[8] = {};
    ASSERT_EQ(Vbe(0x4F09, 0x0001, 2, 5, FarAddress(palette, sizeof palette)).ax, kVbeOk);
    EXPECT_EQ(std::vector<uint8_t>(palette, palette + 4), (std::vector<uint8_t>{50, 100, 200, 0}))
        << "blue, green, red, alignment";
    const uint8_t kSet[4] = {0x10, 0x20, 0xF0, 0};
    ASSERT_EQ(Vbe(0x4F09, 0x0000, 1, 255, FarAddress(kSet, sizeof kSet)).ax, kVbeOk);
    adapter->PortOut(0x3C7, 255);
    EXPECT_EQ(adapter->PortIn(0x3C7), 0x03) << "reading";
    EXPECT_EQ(adapter->PortIn(0x3C9), 0xF0);
    EXPECT_EQ(adapter->PortIn(0x3C9), 0x20);
    EXPECT_EQ(adapter->PortIn(0x3C9), 0x10);
    adapter->Memory()[0] = 255;
    RgbImage image;
    ASSERT_TRUE(RenderScreen(*adapter, image));
    EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin(), image.rgb.begin() + 3), (std::vector<uint8_t>{0xF0, 0x20, 0x10}))
        << "8 bits shown as they are";

    Vbe(0x4F08, 0x0600);
    adapter->PortOut(0x3C8, 255);
    for (uint8_t c : {0xFF, 0x41, 0x01}) adapter->PortOut(0x3C9, c);
    ASSERT_TRUE(RenderScreen(*adapter, image));
    EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin(), image.rgb.begin() + 3), (std::vector<uint8_t>{255, 4, 4}))
        << "6 bits kept and shown widened";
    EXPECT_EQ(Vbe(0x4F09, 0x0001, 2, 255, FarAddress(palette, sizeof palette)).ax, 0x014F) << "past entry 255";
    EXPECT_EQ(Vbe(0x4F09, 0x0002, 1, 0, FarAddress(palette, sizeof palette)).ax, 0x014F) << "no secondary palette";
    Vbe(0x4F08, 0x0800);
    SetMode(0x101);
    EXPECT_EQ(HighByte(Vbe(0x4F08, 0x0001).bx), 6) << "a mode set brings 6 bits back";

    Load("4F00 ax=004F sig=VESA ver=0200 cap=00000000 mem64k=32 oem=\"\"\nM 0101 640x480 bpp8\n");
    SetMode(0x101);
    EXPECT_EQ(Vbe(0x4F08, 0x0800).ax, 0x034F) << "a DAC that cannot switch";

    faults.dacWidthIgnored = true;
    biosFaults.paletteGetStale = true;
    Load("101 640 480 8\n");
    SetMode(0x101);
    EXPECT_EQ(HighByte(Vbe(0x4F08, 0x0800).bx), 8);
    adapter->PortOut(0x3C8, 1);
    for (uint8_t c : {200, 200, 200}) adapter->PortOut(0x3C9, c);
    adapter->PortOut(0x3C7, 1);
    EXPECT_EQ(adapter->PortIn(0x3C9), 200 & 0x3F) << "the fault: still 6 bits";
    const uint8_t kFirst[4] = {1, 2, 3, 0}, kSecond[4] = {4, 5, 6, 0};
    Vbe(0x4F09, 0x0000, 1, 9, FarAddress(kFirst, sizeof kFirst));
    Vbe(0x4F09, 0x0000, 1, 9, FarAddress(kSecond, sizeof kSecond));
    Vbe(0x4F09, 0x0001, 1, 9, FarAddress(palette, sizeof palette));
    EXPECT_EQ(palette[0], 1) << "the fault: the palette before the last set";
}

TEST_F(VirtualBios, TheProtectedModeTableHoldsWhatItPointsAt) {
    for (bool fault : {false, true}) {
        biosFaults.pmListWithoutEnd = fault;
        Load("111 640 480 16\n");
        Registers r = Vbe(0x4F0A);
        ASSERT_EQ(r.ax, kVbeOk);
        auto byte = [&](uint16_t at) { return FarLoad8(r.es, uint16_t(r.di + at)); };
        auto word = [&](uint16_t at) { return uint16_t(byte(at) | byte(uint16_t(at + 1)) << 8); };
        for (uint16_t entry = 0; entry < 8; entry += 2) EXPECT_LT(word(entry), r.cx) << "an offset inside the table";
        EXPECT_NE(byte(word(0)), 0) << "code for the window";
        std::vector<uint16_t> list;
        for (uint16_t at = word(6); at + 1 < r.cx; at = uint16_t(at + 2)) list.push_back(word(at));
        std::vector<uint16_t> expected = {0x3C8, 0x3C9, 0xFFFF, 0xFFFF};
        if (fault) expected.resize(2);
        EXPECT_EQ(list, expected) << "the DAC's ports, then no memory";
    }
    EXPECT_EQ(Vbe(0x4F0A, 0x0001).ax, 0x014F);
}

TEST_F(VirtualBios, AnIgnoredDisplayStartLeavesTheScreen) {
    faults.displayStartIgnored = true;
    Load("111 640 480 16\n");
    SetMode(0x111);
    adapter->Memory()[1280] = 0xFF;  // the first pixel of line 1
    ASSERT_EQ(Vbe(kVbeDisplayStart, 0, 0, 1).ax, kVbeOk);
    EXPECT_EQ(Vbe(kVbeDisplayStart, 1).dx, 1) << "get says it moved";
    RgbImage image;
    ASSERT_TRUE(RenderScreen(*adapter, image));
    EXPECT_EQ(image.rgb[0], 0) << "the screen did not";
}

}  // namespace
