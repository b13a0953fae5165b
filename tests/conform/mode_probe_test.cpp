// The mode probe on the virtual PC's BIOS, and its lines against the mode
// tables that real BIOSes gave.
#include "../../platform/common/mode_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../run_dctest.h"
#include "virtual_pc/adapter.h"
#include "virtual_pc/bios.h"
#include "virtual_pc/mode_table.h"
#include "virtual_pc/window_access.h"

namespace {

// An M line read back into the block it was made from, field by field.
bool ParseModeLine(const std::string& line, uint16_t& mode, ModeInfoBlock& info) {
    unsigned v[27];
    int n = std::sscanf(line.c_str(),
                        "M %4x %ux%u bpp%u mm%u attr%4x wa%2x wb%2x gran%u size%u segA%4x segB%4x wf%8x bpsl%u "
                        "pl%u pages%u R%u@%u G%u@%u B%u@%u X%u@%u dc%2x lfb%8x lbpsl%u",
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                        &v[12], &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20], &v[21], &v[22],
                        &v[23], &v[24], &v[25], &v[26]);
    if (n != 27) return false;
    std::memset(&info, 0, sizeof info);
    mode = uint16_t(v[0]);
    info.XResolution = uint16_t(v[1]), info.YResolution = uint16_t(v[2]);
    info.BitsPerPixel = uint8_t(v[3]), info.MemoryModel = uint8_t(v[4]);
    info.ModeAttributes = uint16_t(v[5]);
    info.WinAAttributes = uint8_t(v[6]), info.WinBAttributes = uint8_t(v[7]);
    info.WinGranularity = uint16_t(v[8]), info.WinSize = uint16_t(v[9]);
    info.WinASegment = uint16_t(v[10]), info.WinBSegment = uint16_t(v[11]);
    info.WinFuncPtr = v[12];
    info.BytesPerScanLine = uint16_t(v[13]);
    info.NumberOfPlanes = uint8_t(v[14]), info.NumberOfImagePages = uint8_t(v[15]);
    info.RedMaskSize = uint8_t(v[16]), info.RedFieldPosition = uint8_t(v[17]);
    info.GreenMaskSize = uint8_t(v[18]), info.GreenFieldPosition = uint8_t(v[19]);
    info.BlueMaskSize = uint8_t(v[20]), info.BlueFieldPosition = uint8_t(v[21]);
    info.RsvdMaskSize = uint8_t(v[22]), info.RsvdFieldPosition = uint8_t(v[23]);
    info.DirectColorModeInfo = uint8_t(v[24]);
    info.PhysBasePtr = v[25];
    info.LinBytesPerScanLine = uint16_t(v[26]);
    return true;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(ModeProbe, ModeLinesAsRealBiosesGaveThem) {
    // S3 (no 24-bit, 32-bit 112h), Cirrus (16 KB granularity, unsorted, LFB
    // high), ATI (granularity 0, window A absent).
    for (const char* table : {"dosbox-0.74-s3.txt", "seavgabios-cirrus.txt", "seavgabios-ati.txt"}) {
        int modeLines = 0;
        for (const std::string& line : Lines(TestData(table))) {
            if (line.rfind("M ", 0) != 0) continue;
            uint16_t mode;
            ModeInfoBlock info;
            ASSERT_TRUE(ParseModeLine(line, mode, info)) << table << ": " << line;
            char text[kProbeLineRoom];
            EXPECT_EQ(std::string(text, FormatModeLine(mode, info, text)), line) << table;
            ++modeLines;
        }
        EXPECT_GT(modeLines, 10) << table;
    }
}

TEST(ModeProbe, ClobberLineNamesRegistersInOrder) {
    char text[kProbeLineRoom];
    EXPECT_EQ(FormatClobberLine(0x4F00, 0, text), 0);
    uint16_t lgpl = kClobberEaxHigh | kClobberEbxHigh | kClobberEdxHigh | kClobberBp;
    EXPECT_EQ(std::string(text, FormatClobberLine(0x4F00, lgpl, text)), "CLOBBER 4F00: EAX.hi EBX.hi EDX.hi BP");
    EXPECT_EQ(std::string(text, FormatClobberLine(0x4F01, 0x7FFF, text)),
              "CLOBBER 4F01: EAX.hi EBX.hi ECX.hi EDX.hi ESI.hi EDI.hi EBP.hi BX CX DX SI DI BP DS ES");
}

// The probe run against the virtual PC's own BIOS.
class ProbeRun : public ::testing::Test {
protected:
    void Run(const std::string& tableText) {
        ModeTable table;
        std::string error;
        ASSERT_TRUE(ParseModeTable(tableText, "table", table, error)) << error;
        AdapterGeometry geometry;
        if (table.memoryKb) geometry.memoryKb = table.memoryKb;
        adapter = std::make_unique<Adapter>(table, geometry);
        bios = std::make_unique<Bios>(*adapter, nullptr);
        configure(*bios);
        InstallBios(bios.get());
        lines.clear();
        // As PROBE.COM runs them: the table, then the VBE 2.0 line.
        auto sink = [](const char* line, uint16_t length) { lines.emplace_back(line, length); };
        status = RunModeProbe(call, sink);
        RunVbe2Probe(call, sink);
        InstallBios(nullptr);
    }

    static uint16_t PlainCall(Registers& regs) {
        CallInterrupt(0x10, regs);
        return 0;
    }

    // As PROBE.COM watches, for the 16 bits the virtual PC's registers have.
    static uint16_t WatchingCall(Registers& regs) {
        const Registers in = regs;
        CallInterrupt(0x10, regs);
        const uint16_t before[] = {in.bx, in.cx, in.dx, in.si, in.di, in.bp, in.ds, in.es};
        const uint16_t after[] = {regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.bp, regs.ds, regs.es};
        uint16_t changed = 0;
        for (int i = 0; i < 8; ++i) {
            if (before[i] != after[i]) changed |= uint16_t(kClobberBx << i);
        }
        return changed;
    }

    std::function<void(Bios&)> configure = [](Bios&) {};
    ProbeCall call = PlainCall;
    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<Bios> bios;
    uint16_t status = 0xFFFF;
    static std::vector<std::string> lines;
};
std::vector<std::string> ProbeRun::lines;

const char kTwoModes[] =
    "112 640 480 24 bpl=2048 gran=16\n"
    "110 640 480 15\n";

// The virtual adapter's own word on its modes: the padded line, 16 KB
// granularity, its window function, the colour fields and the pages of 4 MB.
TEST_F(ProbeRun, ListsEveryModeInTheBiosOrder) {
    Run(kTwoModes);
    EXPECT_EQ(status, 0);
    const std::vector<std::string> expected = {
        "4F00 ax=004F sig=VESA ver=0200 cap=00000001 mem64k=64 oem=\"dctest virtual VBE adapter\"",
        "modelist at C000:A000",
        "M 0112 640x480 bpp24 mm6 attr001B wa07 wb00 gran16 size64 segAA000 segB0000 wfC0008080 bpsl2048 pl1 "
        "pages3 R8@16 G8@8 B8@0 X0@0 dc00 lfb00000000 lbpsl0",
        "M 0110 640x480 bpp15 mm6 attr001B wa07 wb00 gran64 size64 segAA000 segB0000 wfC0008080 bpsl1280 pl1 "
        "pages5 R5@10 G5@5 B5@0 X1@15 dc00 lfb00000000 lbpsl0",
        "END rc=0",
        "4F00 VBE2 ax=004F sig=VESA ver=0200 vendor=\"dctest\" product=\"virtual VBE adapter\" rev=\"1.0\"",
    };
    EXPECT_EQ(lines, expected);
}

// A table probed from a real BIOS, replayed by the virtual one and probed
// again, comes back as it stands: but for the address of a mode list in the
// caller's block, and the high halves of 32-bit registers, which the virtual
// PC does not have.
TEST_F(ProbeRun, ReplaysEveryStoredTableAsItStands) {
    auto normal = [](std::vector<std::string> text) {
        std::vector<std::string> out;
        for (std::string& line : text) {
            unsigned segment;
            if (std::sscanf(line.c_str(), "modelist at %4x:", &segment) == 1 && segment < 0xA000) {
                line = "modelist at (the caller's block)";
            }
            if (line.rfind("CLOBBER ", 0) == 0) {
                std::istringstream words(line);
                std::string word, kept;
                while (words >> word) {
                    if (word.size() < 3 || word.compare(word.size() - 3, 3, ".hi") != 0) kept += (kept.empty() ? "" : " ") + word;
                }
                if (kept.back() == ':') continue;
                line = kept;
            }
            out.push_back(line);
        }
        return out;
    };
    call = WatchingCall;
    for (const char* name : {"dosbox-0.74-s3.txt", "seavgabios-std.txt", "seavgabios-cirrus.txt",
                             "lgpl-vgabios-std.txt", "lgpl-vgabios-cirrus.txt", "seavgabios-ati.txt"}) {
        std::ifstream file(TestData(name));
        std::stringstream text;
        text << file.rdbuf();
        Run(text.str());
        EXPECT_EQ(normal(lines), normal(Lines(TestData(name)))) << name;
    }
}

TEST_F(ProbeRun, WithoutVesaOnlyTheHeaderAndAFailedEnd) {
    configure = [](Bios& b) { b.noVbe = true; };
    Run(kTwoModes);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 13), "4F00 ax=4F00 ") << lines[0];  // no VBE: AX comes back as it went
    EXPECT_EQ(lines[1], "END rc=1");
    EXPECT_EQ(lines[2], "4F00 VBE2 ax=4F00 sig=VBE2 ver=0000 no strings: no VESA answer");
}

TEST_F(ProbeRun, AModeThatFailsIsNamedAndTheRestStillProbed) {
    configure = [](Bios& b) { b.failures.push_back(VbeFailure{1, 1}); };
    Run(kTwoModes);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "M 0112 ax=014F");
    EXPECT_EQ(lines[3].substr(0, 7), "M 0110 ");
    EXPECT_EQ(lines[4], "END rc=1");
}

TEST_F(ProbeRun, ClobbersAreGatheredOverAllCallsOfAFunction) {
    static int modeCalls;
    modeCalls = 0;
    call = [](Registers& regs) -> uint16_t {
        uint16_t function = regs.ax;
        CallInterrupt(0x10, regs);
        if (function == 0x4F00) return kClobberEaxHigh | kClobberBp;
        return ++modeCalls == 2 ? uint16_t(kClobberDs) : uint16_t(kClobberBp);
    };
    Run(kTwoModes);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "CLOBBER 4F00: EAX.hi BP");
    EXPECT_EQ(lines[5], "CLOBBER 4F01: BP DS");
    EXPECT_EQ(lines[6], "END rc=0");
}

// A VBE 1.x BIOS, and one whose 00h fails to a VBE 2.0 caller alone: the
// line says why it has no strings. The table's lines stay as they were.
TEST_F(ProbeRun, TheVbe2LineSaysWhyItHasNoStrings) {
    Run("4F00 ax=004F sig=VESA ver=0102 cap=00000000 mem64k=16 oem=\"old\"\n" + std::string(kTwoModes));
    EXPECT_EQ(lines.back(), "4F00 VBE2 ax=004F sig=VESA ver=0102 no strings: below VBE 2.0");
    EXPECT_EQ(lines[lines.size() - 2], "END rc=0");
    configure = [](Bios& b) { b.failures.push_back(VbeFailure{0, 2}); };
    Run(kTwoModes);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines.back(), "4F00 VBE2 ax=014F sig=VBE2 ver=0000 no strings: no VESA answer");
}

// A BIOS of its own, as the probe's call: the vendor in the caller's block
// with a quote, a control byte and more than the line takes; the product in
// a ROM of its own; a null revision.
TEST(Vbe2Probe, StringsFromTheBlockAndFromRomBoundedAndEscaped) {
    static uint8_t rom[64];
    std::memset(rom, 0, sizeof rom);
    std::memcpy(rom, "Card <b>&", 9);
    static std::vector<std::string> got;
    got.clear();
    RunVbe2Probe(
        [](Registers& regs) -> uint16_t {
            uint8_t* block = HostFarBytesWritable(regs.es, regs.di, 512);
            if (block == nullptr || std::memcmp(block, "VBE2", 4) != 0) return 0;
            std::memcpy(block, "VESA\x00\x03", 6);
            std::string vendor = "Maker \"X\"\x07" + std::string(100, 'v');
            std::memcpy(block + 0x100, vendor.c_str(), vendor.size() + 1);
            auto put = [&](int at, uint16_t segment, uint16_t offset) {
                block[at] = uint8_t(offset), block[at + 1] = uint8_t(offset >> 8);
                block[at + 2] = uint8_t(segment), block[at + 3] = uint8_t(segment >> 8);
            };
            put(0x16, regs.es, uint16_t(regs.di + 0x100));
            FarPtr card = FarAddress(rom, sizeof rom);
            put(0x1A, card.segment, card.offset);
            put(0x1E, 0, 0);
            regs.ax = kVbeOk;
            return 0;
        },
        [](const char* line, uint16_t length) { got.emplace_back(line, length); });
    ASSERT_EQ(got.size(), 1u);
    const std::string vendor = "Maker .X.." + std::string(kProbeVbe2Chars - 10, 'v');
    EXPECT_EQ(got[0], "4F00 VBE2 ax=004F sig=VESA ver=0300 vendor=\"" + vendor +
                          "\" product=\"Card <b>&\" rev=\"\"");
    EXPECT_LE(got[0].size(), kProbeLineRoom);
}

}  // namespace
