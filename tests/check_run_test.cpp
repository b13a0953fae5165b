// dctest check as a user runs it: the clean adapter in every window geometry
// and on every mode table of tests/data, each fault of the virtual PC caught
// by the checks that should see it and no other, the log, the probe,
// --verify and the failure statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "run_dctest.h"
#include "stage_model.h"

namespace {

// The case regex of the documentation (there in Python's syntax, with named
// groups), and DCCHECK's other lines.
const std::regex kCaseLine(R"(^((?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  (PASS|FAIL|WARN|SKIP|UNVERIFIED)\b)");
// Information lines are recognised so that they do not count as foreign output, then dropped: they
// carry no verdict.
const std::regex kInfoLine(R"(^(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  INFO  .*)");
// Group 1 is what follows the geometry and its two spaces. It is empty when a line ends at the
// geometry, and ?x?x? stands where the mode's size is not known.
const std::regex kModeDetail(R"(^(?:\d+x\d+x\d+|\?x\?x\?)(?:  (.*))?$)");

struct Case {
    // Both stay empty for a case the run did not print, because the tests look cases up with
    // operator[], which inserts one. An absent case thus fails a comparison with PASS instead of
    // ending the test.
    std::string result, detail;  // detail: after a mode case's geometry
};
// [111h][stage-1] = {"FAIL", "crc ..., expected ..."}
using Verdicts = std::map<std::string, std::map<std::string, Case>>;

// The cases of a run's output, which must hold DCCHECK's lines only: the
// start marker first, the end marker last, case and information lines
// between them.
Verdicts ParseLines(const std::string& out) {
    Verdicts verdicts;
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    EXPECT_GE(all.size(), 2u) << out;
    // The expectation above does not stop the function, so this return protects front() and back()
    // when there is no output, and keeps a lone line from serving as both markers.
    if (all.size() < 2) return verdicts;
    EXPECT_EQ(all.front().rfind("DCCHECK BEGIN  ", 0), 0u) << out;
    EXPECT_EQ(all.back().rfind("DCCHECK END  ", 0), 0u) << out;
    for (size_t i = 1; i + 1 < all.size(); ++i) {
        std::smatch m;
        if (std::regex_match(all[i], kInfoLine)) continue;
        // A search, not a full match: the pattern covers just the start of the line, and the
        // suffix after it becomes the detail.
        if (!std::regex_search(all[i], m, kCaseLine)) {
            ADD_FAILURE() << "not a DCCHECK line: " << all[i];
            continue;
        }
        std::string id = m[1], rest = m.suffix();
        size_t dot = id.find('.');
        Case c{m[2], ""};
        // Takes off the separator after the result. "111h.stage-1  PASS  640x480x16  crc ..."
        // leaves "640x480x16  crc ...", from which kModeDetail keeps "crc ...".
        if (rest.rfind("  ", 0) == 0) rest.erase(0, 2);
        std::smatch d;
        // Cases of the BIOS as a whole have no mode and so no geometry; their whole rest is the
        // detail.
        if (id.compare(0, 4, "bios") == 0) {
            c.detail = rest;
        } else if (std::regex_match(rest, d, kModeDetail)) {
            c.detail = d[1];
        } else {
            ADD_FAILURE() << "no geometry: " << all[i];
        }
        // A case may appear once per run. On a repeat the test fails here and the later line
        // replaces the earlier one.
        EXPECT_EQ(verdicts[id.substr(0, dot)].count(id.substr(dot + 1)), 0u) << "twice: " << id;
        verdicts[id.substr(0, dot)][id.substr(dot + 1)] = c;
    }
    return verdicts;
}

// A text shorter than the prefix gives false, since compare then works on the shorter piece; an
// empty prefix matches any text.
bool Starts(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A file that cannot be opened reads as an empty string, so the callers' comparisons fail rather
// than this function.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const char* const kStages[] = {"stage-1", "stage-2", "stage-3"};

// Skips that follow a failure before them, not a need of the mode.
bool AfterFailure(const Case& c) {
    // The reasons are compared word for word with the program's output. If a wording changes there
    // and not here, ExpectClean takes that skip for a need of the mode and lets it through.
    return c.result == "SKIP" && (c.detail == "the window read-back failed" ||
                                  c.detail == "the mode information failed" || c.detail == "the mode was not set" ||
                                  c.detail == "the linear read-back failed" ||
                                  c.detail == "the buffer and the window disagree");
}

// Cases that must have another result than PASS: a regex on mode.check.
using Exceptions = std::vector<std::pair<std::regex, std::string>>;

// Every case PASS, or SKIP for a need the mode lacks (not one that follows a
// failure, unless that failure is an exception).
void ExpectClean(const Verdicts& verdicts, const std::string& label, const Exceptions& except = {}) {
    for (const auto& [mode, checks] : verdicts) {
        // Set when any check of this mode matches an exception. It has to be known before the
        // second loop, because skips that follow the expected failure can sort ahead of it in the
        // map.
        bool excepted = false;
        for (const auto& [check, c] : checks) {
            for (const auto& [pattern, result] : except) excepted = excepted || std::regex_match(mode + "." + check, pattern);
        }
        for (const auto& [check, c] : checks) {
            std::string id = mode + "." + check, want;
            // The first matching pattern decides. regex_match needs the whole "mode.check" to fit,
            // so a pattern for just part of it has no effect.
            for (const auto& [pattern, result] : except) {
                if (want.empty() && std::regex_match(id, pattern)) want = result;
            }
            // An exception is a demand, not a permission: a case listed as FAIL or WARN that
            // passes is an error too.
            if (!want.empty()) {
                EXPECT_EQ(c.result, want) << label << ": " << id << ": " << c.detail;
            } else if (c.result != "SKIP" || (AfterFailure(c) && !excepted)) {
                EXPECT_EQ(c.result, "PASS") << label << ": " << id << ": " << c.detail;
            }
        }
    }
}

TEST(CheckRun, CleanAdapterPassesEveryModeOfEveryTable) {
    const std::vector<std::vector<std::string>> geometries = {
        {}, {"--window-kb", "4", "--granularity-kb", "4"}, {"--granularity-kb", "16"}};
    for (const auto& geometry : geometries) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), geometry.begin(), geometry.end());
        DctestRun run = RunDctest(args, "");
        std::string label = geometry.empty() ? "default" : geometry[1] + "/" + geometry.back();
        EXPECT_EQ(run.status, 0) << label << "\n" << run.out << run.err;
        auto verdicts = ParseLines(run.out);
        ExpectClean(verdicts, label);
        int staged = 0;
        for (const auto& [mode, checks] : verdicts) staged += checks.count("stage-3") && checks.at("stage-3").result == "PASS";
        EXPECT_EQ(staged, 15) << label;  // every standard mode of 15, 16 and 24 bits
        EXPECT_NE(run.out.find("checked by depth: 4 bits 1, 8 bits 5, 15 bits 5, 16 bits 5, 24 bits 5\n"),
                  std::string::npos)
            << label << "\n" << run.out;
    }
    // The tables real BIOSes gave. What their own data says stays so on the
    // virtual PC: the ATI adapter has no window A (AtiAdapterReportsWindowAAbsent),
    // SeaVGABIOS lists CGA modes with a 64 KB window at B800h, the
    // LGPL VGABIOS std changes BP (its CLOBBER lines), on QEMU and Bochs.
    const Exceptions kLgpl = {{std::regex(R"(.*\.registers)"), "WARN"},
                              {std::regex("bios.controller-information"), "WARN"}};
    const Exceptions kSea = {{std::regex(R"(00[456]h\.mode-information)"), "FAIL"}};
    const std::map<std::string, Exceptions> kRecorded = {
        {"seavgabios-std.txt", kSea}, {"seavgabios-cirrus.txt", kSea}, {"lgpl-vgabios-std.txt", kLgpl},
        {"lgpl-vgabios-bochs-pci.txt", kLgpl}};
    for (const auto& entry : std::filesystem::directory_iterator(TestData(""))) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".txt" || name == "seavgabios-ati.txt") continue;
        DctestRun run = RunDctest({"check", "--modes", entry.path().string()}, "");
        Exceptions except = kRecorded.count(name) ? kRecorded.at(name) : Exceptions{};
        EXPECT_EQ(run.status, Starts(name, "seavgabios") ? 1 : 0) << name << "\n" << run.err;
        ExpectClean(ParseLines(run.out), name, except);
    }
    // Two windows side by side, and split windows (A reads, B writes).
    std::string dir = MakeTempDir("check-windows");
    std::ofstream(dir + "/windows.txt") << "111 640 480 16 win=32 gran=32 segb=A800 attrb=07\n"
                                           "112 640 480 24 attr=03 segb=A000 attrb=05\n";
    DctestRun windows = RunDctest({"check", "--modes", dir + "/windows.txt"}, "");
    auto verdicts = ParseLines(windows.out);
    ExpectClean(verdicts, "two windows");
    EXPECT_EQ(verdicts["111h"]["window-b-read-back"].result, "PASS") << windows.out;
    EXPECT_EQ(verdicts["111h"]["windows-agree"].result, "PASS") << windows.out;
    EXPECT_EQ(verdicts["112h"]["window-read-back"].detail, "written through window B, read through window A")
        << windows.out;
    EXPECT_EQ(verdicts["112h"]["windows-agree"].result, "PASS") << windows.out;
}

// Lines of odd length and 1 KB granules: the read-back splits rows inside a
// pixel and at odd offsets, where a 15-bit pixel's bit 15 is still left out.
TEST(CheckRun, ReadBackOfOddLinesAndSmallGranules) {
    std::string table = MakeTempDir("check-odd-lines") + "/modes.txt";
    // The rows need 1280, 640 and 1920 bytes, and the line lengths add 3, 1 and 5. In 110h row 1
    // starts at byte 1283, so the granule boundary at 2048 falls 765 bytes into it, between the
    // low and the high byte of pixel 382.
    std::ofstream(table) << "110 640 480 15 bpl=1283 win=4 gran=1\n"
                            "10E 320 200 16 bpl=641 win=64 gran=1\n"
                            "112 640 480 24 bpl=1925 win=2 gran=1\n";
    DctestRun run = RunDctest({"check", "--modes", table}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Verdicts verdicts = ParseLines(run.out);
    for (const char* mode : {"110h", "10Eh", "112h"}) {
        for (const char* stage : kStages) {
            EXPECT_EQ(verdicts[mode][stage].result, "PASS") << mode << "." << stage << "\n" << run.out;
        }
    }
}

struct FaultCase {
    std::vector<std::string> args;     // after "check": modes, --fault, geometry
    // A row lists all the cases its fault may change. The status check below looks at the first
    // and last in key order, so a row that mixes FAIL with WARN needs a FAIL at one of those ends.
    std::map<std::string, std::string> seen;  // mode.check -> the result it must have; every other case as without the fault
    std::string said, detail;          // where one must: a seen case and the start of its detail
};

// Each case run without its faults and with them: the cases it names have
// their results, every other one the one it has without the faults.
template <size_t n>
void ExpectFaultsSeen(const FaultCase (&cases)[n]) {
    for (const FaultCase& c : cases) {
        std::vector<std::string> clean = {"check"}, faulty = {"check"};
        std::string fault;
        for (size_t i = 0; i < c.args.size(); ++i) {
            if (c.args[i] == "--fault") {
                fault = c.args[++i];
                faulty.insert(faulty.end(), {"--fault", fault});
                continue;
            }
            clean.push_back(c.args[i]);
            faulty.push_back(c.args[i]);
        }
        Verdicts without = ParseLines(RunDctest(clean, "").out);
        DctestRun run = RunDctest(faulty, "");
        EXPECT_EQ(run.status, c.seen.begin()->second == "FAIL" || c.seen.rbegin()->second == "FAIL" ? 1 : 0)
            << fault << "\n" << run.out << run.err;
        Verdicts with = ParseLines(run.out);
        for (const auto& [id, result] : c.seen) {
            size_t dot = id.find('.');
            EXPECT_EQ(with[id.substr(0, dot)][id.substr(dot + 1)].result, result) << fault << ": " << id << "\n"
                                                                                   << run.out;
        }
        if (!c.said.empty()) {
            size_t dot = c.said.find('.');
            EXPECT_TRUE(Starts(with[c.said.substr(0, dot)][c.said.substr(dot + 1)].detail, c.detail))
                << fault << "\n" << run.out;
        }
        for (const auto& [mode, checks] : with) {
            for (const auto& [check, found] : checks) {
                if (c.seen.count(mode + "." + check) || AfterFailure(found)) continue;
                // A mode only the fault lists passes what it can.
                auto before = without.find(mode);
                std::string clean = before == without.end() ? "PASS" : before->second.count(check) ? before->second.at(check).result : "(none)";
                EXPECT_EQ(found.result, clean) << fault << ": " << mode << "." << check << ": " << found.detail;
            }
        }
    }
}

TEST(CheckRun, EachFaultFailsItsOwnCheckOnly) {
    const FaultCase kCases[] = {
        {{"111", "--fault", "window-off-by-one", "--granularity-kb", "16"}, {{"111h.window-read-back", "FAIL"}}},
        {{"111", "112", "--fault", "granularity-64k", "--granularity-kb", "4"},
         {{"111h.window-read-back", "FAIL"}, {"112h.window-read-back", "FAIL"}}},
        // 111h's page fits below 1 MB, but not the memory it checks through the linear buffer.
        {{"111", "117", "--fault", "mirror-1m"},
         {{"117h.window-read-back", "FAIL"}, {"117h.linear-read-back", "FAIL"}, {"111h.linear-memory", "FAIL"}},
         "111h.linear-memory", "memory at 0 KB reads 50004C19, written at 3072 KB: it repeats"},
        {{"111", "112", "--fault", "drop-24-straddle"}, {{"112h.window-read-back", "FAIL"}}},
        {{"110", "111", "112", "--fault", "drop-low-green"},
         {{"111h.pixel-format", "FAIL"}, {"111h.stage-1", "FAIL"}, {"111h.stage-2", "FAIL"}, {"111h.stage-3", "FAIL"},
          {"111h.linear-stage-1", "FAIL"}, {"111h.linear-stage-2", "FAIL"}, {"111h.linear-stage-3", "FAIL"}},
         "111h.pixel-format", "green's bottom bit: wrote 0020h, read 0000h"},
        {{"111", "--fault", "bios-changes-bp"}, {{"111h.registers", "WARN"}, {"bios.controller-information", "WARN"}},
         "111h.registers", "VBE 01h 02h 03h 05h 06h 07h changed BP"},
        // Where DCTEST's first store falls in window 0 (320x200), its first stage is wrong as well.
        {{"111", "--fault", "window-not-at-0-after-set"}, {{"111h.window-after-mode-set", "FAIL"}}},
        {{"111", "--fault", "window-off-after-plain-set"}, {{"111h.window-after-mode-set", "FAIL"}},
         "111h.window-after-mode-set", "plain 02h: 05h BH=1 says window A at 1; plain 02h: 8 bytes written then landed at granule 1 (offset 65536)"},
        {{"10E", "--fault", "window-off-after-plain-set"},
         {{"10Eh.window-after-mode-set", "FAIL"}, {"10Eh.stage-1", "FAIL"}, {"10Eh.linear-stage-1", "FAIL"}}},
        {{"10E", "--fault", "window-not-at-0-after-set"},
         {{"10Eh.window-after-mode-set", "FAIL"}, {"10Eh.stage-1", "FAIL"}, {"10Eh.linear-stage-1", "FAIL"}}},
        {{"111", "--fault", "window-b-absent-but-claimed"},
         {{"111h.window-b-read-back", "FAIL"}, {"111h.windows-agree", "FAIL"}, {"111h.window-function", "FAIL"}}},
        {{"111", "--fault", "winfunc-moves-other-window"}, {{"111h.window-function", "FAIL"}},
         "111h.window-function", "asked to move window A to 1"},
        {{"111", "--fault", "scanline-max-wrong"}, {{"111h.scan-line", "FAIL"}}},
        {{"111", "--fault", "display-start-get-garbage"}, {{"111h.start-address", "FAIL"}}},
        {{"111", "--fault", "info-block-overrun"}, {{"bios.controller-information", "FAIL"}}},
        {{"--fault", "list-without-end"}, {{"bios.mode-list", "FAIL"}, {"FFFh.mode-information", "FAIL"}},
         "bios.mode-list", "no FFFFh within 256 entries"},
        {{"--fault", "listed-mode-refused"}, {{"104h.mode-information", "FAIL"}}},
        {{"110", "111", "--fault", "masks-disagree"}, {{"111h.mode-information", "FAIL"}},
         "111h.mode-information", "masks R5@10 G5@5 B5@0 make 15 bits, BitsPerPixel 16"},
        {{"111", "--fault", "ivt-changed"}, {{"111h.interrupt-vectors", "FAIL"}}, "111h.interrupt-vectors", "changed: INT 6Dh"},
        // A reserved byte of the BIOS data area is a quirk; a field DOS or the BIOS defines is not.
        {{"111", "--fault", "bda-reserved-written"}, {{"111h.bios-data-area", "WARN"}}, "111h.bios-data-area",
         "changed: 40:B9h (00h to 01h, reserved) by VBE 02h"},
        {{"111", "--fault", "bda-field-written"}, {{"111h.bios-data-area", "FAIL"}}, "111h.bios-data-area",
         "changed: 40:8Bh (00h to 01h) by VBE 02h"},
        {{"111", "--fault", "bda-reserved-written", "--fault", "bda-field-written"}, {{"111h.bios-data-area", "FAIL"}},
         "111h.bios-data-area", "changed: 40:8Bh (00h to 01h) by VBE 02h"},
        {{"111", "--fault", "lfb-window-disagree"}, {{"111h.linear-window-agree", "FAIL"}}, "111h.linear-window-agree",
         "PhysBasePtr E0000000h + 0h through the window reads "},
        {{"111", "--fault", "lfb-silent"}, {{"111h.linear-read-back", "FAIL"}}},
        {{"111", "--memory-kb", "8192", "--fault", "memory-mirrors-above-4m"}, {{"111h.linear-memory", "FAIL"}},
         "111h.linear-memory", "memory at 0 KB reads 80004C19, written at 4096 KB: it repeats"},
        {{"105", "--fault", "dac-width-ignored"}, {{"105h.dac-width", "FAIL"}}, "105h.dac-width",
         "08h set to 8: AX=004Fh BH=8, get 8, the ports read 052A1C for C56A9C"},
        {{"105", "--fault", "palette-get-stale"}, {{"105h.palette", "FAIL"}}, "105h.palette",
         "entry 0: 09h gets 000000, set 00152A"},
        {{"111", "--fault", "pmtable-list-without-end"}, {{"bios.protected-mode-table", "FAIL"}},
         "bios.protected-mode-table", "CX 36: port list without FFFFh"},
    };
    ExpectFaultsSeen(kCases);
}

// A linear buffer that cannot be one, or does not answer: its check fails by
// name, nothing is written there, the checks that need it skip, and the rest
// of the mode (its stages) is checked as ever.
TEST(CheckRun, ALinearBufferThatCannotBeFailsByName) {
    std::string table = MakeTempDir("check-lfb") + "/modes.txt";
    // 9Bh has bit 7 set, which announces a linear buffer; 1Bh has it clear. From FFFF0000h just 64
    // KB remain below 4 GB, far less than the 614400 bytes of a 640x480 page at 15 bits.
    std::ofstream(table) << "111 640 480 16 modeattr=9B lfb=0\n"
                            "112 640 480 24 modeattr=9B lfb=A0000\n"
                            "110 640 480 15 modeattr=9B lfb=FFFF0000\n"
                            "10E 320 200 16 modeattr=1B lfb=E0000000\n";
    DctestRun run = RunDctest({"check", "--modes", table}, "");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    Verdicts verdicts = ParseLines(run.out);
    const std::pair<const char*, const char*> kFailed[] = {
        {"111h", "PhysBasePtr 00000000h is in the first megabyte"},
        {"112h", "PhysBasePtr 000A0000h is in the first megabyte"},
        {"110h", "PhysBasePtr FFFF0000h + the memory passes 4 GB"}};
    for (const auto& [mode, detail] : kFailed) {
        EXPECT_EQ(verdicts[mode]["linear-read-back"].result, "FAIL") << mode;
        EXPECT_EQ(verdicts[mode]["linear-read-back"].detail, detail) << mode;
        EXPECT_EQ(verdicts[mode]["linear-stage-1"].detail, "the linear read-back failed") << mode;
        // The stages draw and read through the window, so a bad linear address must not keep them
        // from passing.
        EXPECT_EQ(verdicts[mode]["stage-3"].result, "PASS") << mode;
    }
    // Here the address is a usable one, but the attribute bit is clear. The detail must name the
    // missing buffer and not the address.
    EXPECT_EQ(verdicts["10Eh"]["linear-read-back"].detail, "no linear buffer (ModeAttributes bit 7, VBE 2.0)");
    EXPECT_EQ(verdicts["10Eh"]["linear-window-agree"].detail, "no linear buffer (ModeAttributes bit 7, VBE 2.0)");

    // This buffer has an acceptable address but does not answer: the read gives all ones instead
    // of the value written.
    DctestRun silent = RunDctest({"check", "111", "--fault", "lfb-silent"}, "");
    EXPECT_EQ(ParseLines(silent.out)["111h"]["linear-read-back"].detail,
              "PhysBasePtr E0000000h + 0h through the buffer reads FFFFFFFF, wrote 00004A15 through the buffer")
        << silent.out;
}

TEST(CheckRun, NonsenseFromTheBiosFailsByName) {
    struct Nonsense {
        const char* line;    // a mode of the table
        const char* detail;  // its mode information's FAIL
    };
    const Nonsense kModes[] = {
        {"120 640 480 16 gran=0", "WinGranularity 0 KB does not divide the 64 KB window"},
        {"121 640 480 16 win=128", "WinSize 128 KB not a power of two up to 64"},
        {"122 640 480 16 win=0", "WinSize 0 KB not a power of two up to 64"},
        {"123 640 480 16 gran=48", "WinGranularity 48 KB does not divide the 64 KB window"},
        {"124 640 480 16 seg=0", "WinASegment 0000h: the window lies outside video memory A000h-BFFFh"},
        {"125 640 480 16 seg=B800", "WinASegment B800h: the window lies outside video memory A000h-BFFFh"},
        {"126 640 480 16 red=8@12", "masks R8@12 G6@5 B5@0: red reaches past 16 bits"},
        {"127 640 480 16 green=6@4", "masks R5@11 G6@4 B5@0: blue overlaps another"},
        {"128 640 480 16 bpl=100", "BytesPerScanLine 100 below a row of 1280"},
        // Geometries the golden table lacks: no reference is computed for them either.
        {"12A 1366 768 24 bpl=4000", "BytesPerScanLine 4000 below a row of 4098"},
    };
    std::string dir = MakeTempDir("check-nonsense"), table;
    for (const Nonsense& m : kModes) table += std::string(m.line) + "\n";
    std::ofstream(dir + "/modes.txt") << table << "111 640 480 16\n";  // and the next mode is still checked
    DctestRun run = RunDctest({"check", "--modes", dir + "/modes.txt"}, "");
    EXPECT_EQ(run.status, 1) << run.err;
    auto verdicts = ParseLines(run.out);
    for (const Nonsense& m : kModes) {
        std::string mode = std::string(m.line, 3) + "h";
        EXPECT_EQ(verdicts[mode]["mode-information"].result, "FAIL") << m.line;
        EXPECT_TRUE(Starts(verdicts[mode]["mode-information"].detail, m.detail))
            << m.line << ": " << verdicts[mode]["mode-information"].detail;
        EXPECT_EQ(verdicts[mode]["stage-1"].detail, "the mode information failed") << m.line;
    }
    ExpectClean({{"111h", verdicts["111h"]}}, "the mode after them");

    // A page past the memory VBE 00h reports (4127 KB of it there, 4096
    // reported), listed as supported: no reference is computed for it.
    std::ofstream(dir + "/past.txt") << "129 2056 1024 16\n";
    DctestRun past = RunDctest({"check", "--modes", dir + "/past.txt", "--memory-kb", "4127"}, "");
    EXPECT_EQ(past.status, 1) << past.out;
    Verdicts pastVerdicts = ParseLines(past.out);
    EXPECT_EQ(pastVerdicts["129h"]["mode-information"].detail,
              "its page of 4112 KB does not fit the 4096 KB of video memory") << past.out;
    EXPECT_EQ(pastVerdicts["129h"]["stage-1"].detail, "the mode information failed") << past.out;

    // A mode list that runs past the first megabyte.
    std::ofstream(dir + "/far.txt") << "4F00 ax=004F sig=VESA ver=0200 cap=00000000 mem64k=64 oem=\"x\"\n"
                                       "modelist at F000:FFFE\n"
                                       "M 0111 640x480 bpp16 mm6 attr001B wa07 wb00 gran64 size64 segAA000 segB0000 "
                                       "wf00000000 bpsl1280 pl1 pages2 R5@11 G6@5 B5@0 X0@0 dc00 lfb00000000 lbpsl0\n"
                                       "M 0112 640x480 bpp24 mm6 attr001B wa07 wb00 gran64 size64 segAA000 segB0000 "
                                       "wf00000000 bpsl1920 pl1 pages2 R8@16 G8@8 B8@0 X0@0 dc00 lfb00000000 lbpsl0\n";
    DctestRun far = RunDctest({"check", "--modes", dir + "/far.txt"}, "");
    EXPECT_EQ(far.status, 1) << far.out << far.err;
    EXPECT_TRUE(Starts(ParseLines(far.out)["bios"]["mode-list"].detail,
                       "VideoModePtr F000:FFFE: the list runs past the first megabyte"))
        << far.out;
}

TEST(CheckRun, LogHoldsTheConsoleLines) {
    std::string log = MakeTempDir("check-log") + "/check.log";
    DctestRun run = RunDctest({"check", "110", "10F", "--log", log}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The log must equal the console output in full, markers included; the --verify run of a later
    // test reads such a log.
    EXPECT_EQ(ReadAll(log), run.out);
    EXPECT_TRUE(Starts(run.out, "DCCHECK BEGIN  dctest ")) << run.out;
    // The leading newline ties the text to the start of a line, and the closing one makes sure
    // that nothing follows the depths.
    EXPECT_NE(run.out.find("\nDCCHECK END  2 modes: 2 passed, 0 failed, 0 unverified, 0 skipped; checked by depth: "
                           "15 bits 1, 24 bits 1\n"),
              std::string::npos)
        << run.out;
}

TEST(CheckRun, QuietKeepsMarkersFailuresAndTheSummary) {
    DctestRun run = RunDctest({"check", "111", "112", "--quiet", "--fault", "drop-24-straddle"}, "");
    EXPECT_EQ(run.status, 1);
    // The begin marker goes on with text this test does not fix, so the first line is checked by
    // its start and all that follows it exactly. A single passing line of 111h or 112h would break
    // the comparison.
    size_t begin = run.out.find('\n') + 1;
    EXPECT_TRUE(Starts(run.out, "DCCHECK BEGIN  dctest ")) << run.out;
    EXPECT_EQ(run.out.substr(begin),
              "112h.window-read-back  FAIL  640x480x24  granule 1 start reads back 00004A15 (granule 0's start), "
              "wrote 01004A15\n"
              "DCCHECK END  2 modes: 1 passed, 1 failed, 0 unverified, 0 skipped; checked by depth: 16 bits 1, "
              "24 bits 1\n");
}

TEST(CheckRun, ProbeReplaysTheCard) {
    std::string dir = MakeTempDir("check-probe");
    // One mode is checked, yet the probe has to describe the whole card: the listings compared
    // below are equal only if all modes were written.
    DctestRun probe = RunDctest({"check", "10D", "--modes", TestData("dosbox-0.74-s3.txt"), "--probe",
                                 dir + "/card.txt"}, "");
    // An assertion, because the rest of the test reads the file this run writes.
    ASSERT_EQ(probe.status, 0) << probe.out << probe.err;
    // The virtual PC reads the probe back as the same mode table.
    DctestRun table = RunDctest({"--list-modes", "--modes", dir + "/card.txt"}, "");
    DctestRun original = RunDctest({"--list-modes", "--modes", TestData("dosbox-0.74-s3.txt")}, "");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, original.out);
    EXPECT_TRUE(Starts(ReadAll(dir + "/card.txt"),
                       "4F00 ax=004F sig=VESA ver=0200 cap=00000000 mem64k=32 oem=\"S3 Incorporated. Trio64\"\n"));
    // The replay now checks all modes from the probe, beside a run on the original table. The
    // depths add up to the 42 modes: 3 + 11 + 10 + 10 + 8.
    DctestRun again = RunDctest({"check", "--modes", dir + "/card.txt"}, "");
    DctestRun first = RunDctest({"check", "--modes", TestData("dosbox-0.74-s3.txt")}, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(ParseLines(again.out).size(), ParseLines(first.out).size());
    EXPECT_NE(again.out.find("DCCHECK END  42 modes: 42 passed, 0 failed, 0 unverified, 0 skipped; checked by depth: "
                             "4 bits 3, 8 bits 11, 15 bits 10, 16 bits 10, 32 bits 8\n"),
              std::string::npos)
        << again.out;
}

TEST(CheckRun, UnknownGeometryIsUnverifiedAndVerifies) {
    std::string dir = MakeTempDir("check-verify");
    // 161h's page of 25 MB: --verify sizes its virtual PC for the mode.
    // 160h with a linear buffer: its stages read through it are UNVERIFIED too.
    // 18Ah (a card's own number) has the geometry of DOSBox's 175h: its
    // reference; 20Fh has 10Fh's geometry, whose reference is that number's own.
    std::ofstream(dir + "/modes.txt") << "160 300 200 16 modeattr=9B lfb=E0000000\n111 640 480 16\n161 4096 2160 24\n"
                                         "18A 640 400 16\n20F 320 200 24\n";
    std::string log = dir + "/check.log";
    // No memory free to compute a reference: the stages the golden table
    // does not know stay UNVERIFIED.
    DctestRun run = RunDctest(
        {"check", "--modes", dir + "/modes.txt", "--memory-kb", "32768", "--free-kb", "64", "--log", log}, "");
    EXPECT_EQ(run.status, 3) << run.out;  // nothing failed, something unverified
    auto verdicts = ParseLines(run.out);
    for (const char* stage : kStages) {
        EXPECT_EQ(verdicts["160h"][stage].result, "UNVERIFIED") << run.out;
        EXPECT_EQ(verdicts["160h"][std::string("linear-") + stage].result, "UNVERIFIED") << run.out;
        EXPECT_NE(verdicts["160h"][stage].detail.find("dctest check --verify"), std::string::npos) << run.out;
        EXPECT_NE(verdicts["160h"][stage].detail.find("128 KB of memory not free to compute one (64 KB free)"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(verdicts["161h"][stage].result, "UNVERIFIED") << run.out;
        EXPECT_EQ(verdicts["111h"][stage].result, "PASS") << run.out;
        EXPECT_EQ(verdicts["18Ah"][stage].result, "PASS") << run.out;
        EXPECT_EQ(verdicts["20Fh"][stage].result, "UNVERIFIED") << run.out;
    }
    EXPECT_NE(run.out.find("DCCHECK END  5 modes: 2 passed, 0 failed, 3 unverified, 0 skipped; checked by depth: "
                           "16 bits 3, 24 bits 2\n"),
              std::string::npos)
        << run.out;

    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    auto verified = ParseLines(verify.out);
    EXPECT_EQ(verified.size(), 5u) << verify.out;
    for (const char* stage : kStages) {
        EXPECT_EQ(verified["160h"][stage].result, "PASS") << verify.out;
        EXPECT_EQ(verified["161h"][stage].result, "PASS") << verify.out;
        EXPECT_EQ(verified["20Fh"][stage].result, "PASS") << verify.out;
    }
    EXPECT_NE(verify.out.find("DCCHECK END  5 modes: 5 passed, 0 failed, 0 unverified\n"), std::string::npos)
        << verify.out;
    // Read through the linear buffer, the same pictures: verified as well.
    for (const char* stage : {"linear-stage-1", "linear-stage-2", "linear-stage-3"}) {
        EXPECT_EQ(verified["160h"][stage].result, "PASS") << verify.out;
    }

    // One checksum changed in the log: that mode and stage are named.
    std::string text = ReadAll(log);
    size_t at = text.find("160h.stage-2  UNVERIFIED  300x200x16  crc ");
    ASSERT_NE(at, std::string::npos);
    size_t digit = text.find("crc ", at) + 4;
    std::string logged = text.substr(digit, 8);
    text[digit] = text[digit] == '0' ? '1' : '0';
    std::ofstream(dir + "/changed.log") << text;
    DctestRun changed = RunDctest({"check", "--verify", dir + "/changed.log"}, "");
    EXPECT_EQ(changed.status, 1) << changed.out;
    auto differs = ParseLines(changed.out);
    EXPECT_EQ(differs["160h"]["stage-2"].result, "FAIL") << changed.out;
    EXPECT_NE(differs["160h"]["stage-2"].detail.find(", expected " + logged), std::string::npos) << changed.out;
    EXPECT_EQ(differs["160h"]["stage-1"].result, "PASS") << changed.out;
}

// Geometries the golden table lacks get a reference computed by the check
// itself, in its own memory: every stage passes with it, and it is the
// picture the linear model draws, CRC for CRC.
TEST(CheckRun, UnusualGeometriesPassWithTheReferenceComputedHere) {
    std::string table = TestData("synthetic/unusual-geometries.txt");
    std::string log = MakeTempDir("check-computed") + "/check.log";
    DctestRun run = RunDctest({"check", "--modes", table, "--log", log}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("UNVERIFIED"), std::string::npos) << run.out;
    // Its lines in the grammar --verify holds a log to, each CRC the host's.
    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("DCCHECK END  22 modes: 22 passed, 0 failed, 0 unverified\n"), std::string::npos)
        << verify.out;
    const std::regex kGeometry(R"(^(\d+)x(\d+)x(\d+)$)");
    const std::regex kComputed(R"(^crc ([0-9A-F]{8}), computed here$)");
    std::istringstream lines(run.out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        // 170h.stage-1  PASS  1366x768x15  crc 7576141B, computed here
        std::smatch m;
        if (!std::regex_match(line, m, std::regex(R"(^([0-9A-F]{3})h\.(?:linear-)?stage-(\d)  (\w+)  (\S+)  (.*)$)"))) continue;
        std::string geometry = m[4], detail = m[5];
        if (m[3] == "SKIP") continue;
        EXPECT_EQ(m[3], "PASS") << line;
        std::smatch g, c;
        ASSERT_TRUE(std::regex_match(geometry, g, kGeometry)) << line;
        ASSERT_TRUE(std::regex_match(detail, c, kComputed)) << line;
        StageMode mode{uint16_t(std::stoul(m[1], nullptr, 16)), uint16_t(std::stoul(g[1])), uint16_t(std::stoul(g[2])),
                       uint8_t(std::stoul(g[3]))};
        std::vector<uint32_t> model = StageModel(mode).PageCrcs();
        ASSERT_EQ(model.size(), 3u) << line;
        char want[9];
        std::snprintf(want, sizeof want, "%08X", unsigned(model[std::stoul(m[2]) - 1]));
        EXPECT_EQ(c[1], want) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 22 * 3 + 2 * 3) << run.out;  // every mode's stages, two read through a linear buffer too
}

// The faults on such geometries: the ones that change what video memory
// holds fail the stages against the computed reference (drop-low-green, a
// window misplaced after the mode set where the first stores fall in
// window 0); the others fail their own checks as on the standard modes.
// A self-made reference cannot see mode information that lies (the same
// lie goes into both drawings): mode-information fails it (masks-disagree).
TEST(CheckRun, EachFaultFailsItsOwnCheckOnUnusualGeometries) {
    std::string table = TestData("synthetic/unusual-geometries.txt");
    const std::string kModes = "--modes";
    const FaultCase kCases[] = {
        {{kModes, table, "181", "163", "--fault", "window-off-by-one"},
         {{"181h.window-read-back", "FAIL"}, {"163h.window-read-back", "FAIL"}}},
        {{kModes, table, "181", "163", "--fault", "granularity-64k"},
         {{"181h.window-read-back", "FAIL"}, {"163h.window-read-back", "FAIL"}}},
        {{kModes, table, "171", "--fault", "mirror-1m"},
         {{"171h.window-read-back", "FAIL"}, {"171h.linear-read-back", "FAIL"}}},
        {{kModes, table, "163", "--fault", "drop-24-straddle"}, {{"163h.window-read-back", "FAIL"}}},
        {{kModes, table, "171", "185", "--fault", "drop-low-green"},
         {{"171h.pixel-format", "FAIL"}, {"171h.stage-1", "FAIL"}, {"171h.stage-2", "FAIL"}, {"171h.stage-3", "FAIL"},
          {"171h.linear-stage-1", "FAIL"}, {"171h.linear-stage-2", "FAIL"}, {"171h.linear-stage-3", "FAIL"},
          {"185h.pixel-format", "FAIL"}, {"185h.stage-1", "FAIL"}, {"185h.stage-2", "FAIL"}, {"185h.stage-3", "FAIL"}},
         "171h.stage-2", "crc 5D4A9ADE, expected 51DB1701, computed here"},
        {{kModes, table, "185", "--fault", "window-off-after-plain-set"},
         {{"185h.window-after-mode-set", "FAIL"}, {"185h.stage-1", "FAIL"}}},
        {{kModes, table, "185", "--fault", "window-not-at-0-after-set"},
         {{"185h.window-after-mode-set", "FAIL"}, {"185h.stage-1", "FAIL"}}},
        {{kModes, table, "163", "--fault", "window-b-absent-but-claimed"},
         {{"163h.window-b-read-back", "FAIL"}, {"163h.windows-agree", "FAIL"}, {"163h.window-function", "FAIL"}}},
        {{kModes, table, "163", "--fault", "winfunc-moves-other-window"}, {{"163h.window-function", "FAIL"}}},
        {{kModes, table, "181", "--fault", "scanline-max-wrong"}, {{"181h.scan-line", "FAIL"}}},
        {{kModes, table, "181", "--fault", "display-start-get-garbage"}, {{"181h.start-address", "FAIL"}}},
        {{kModes, table, "171", "--fault", "masks-disagree"}, {{"171h.mode-information", "FAIL"}}},
        {{kModes, table, "163", "--fault", "ivt-changed"}, {{"163h.interrupt-vectors", "FAIL"}}},
        {{kModes, table, "163", "--fault", "bda-field-written"}, {{"163h.bios-data-area", "FAIL"}}},
        {{kModes, table, "163", "--fault", "bios-changes-bp"},
         {{"163h.registers", "WARN"}, {"bios.controller-information", "WARN"}}},
        {{kModes, table, "163", "--fault", "lfb-window-disagree"}, {{"163h.linear-window-agree", "FAIL"}}},
        {{kModes, table, "163", "--fault", "lfb-silent"}, {{"163h.linear-read-back", "FAIL"}}},
        {{kModes, table, "163", "--fault", "memory-mirrors-above-4m"},
         {{"163h.window-read-back", "FAIL"}, {"163h.linear-read-back", "FAIL"}}},
    };
    ExpectFaultsSeen(kCases);
}

// A VBE call that never returns: its check fails naming the call and the
// mode's later checks skip; the next mode starts afresh,
// and after a second hang the run ends there. The start mode comes back,
// the end marker says why the run ended; the log holds it all.
TEST(CheckRun, AHungCallFailsByNameAndEndsTheRun) {
    std::string dir = MakeTempDir("check-hung");
    std::string log = dir + "/check.log";
    DctestRun run = RunDctest({"check", "111", "112", "113", "--fault", "vbe-never-returns", "--log", log}, "");
    EXPECT_EQ(run.status, 1) << run.out;
    Verdicts verdicts = ParseLines(run.out);
    EXPECT_EQ(verdicts["111h"]["scan-line"].result, "FAIL") << run.out;
    EXPECT_EQ(verdicts["111h"]["scan-line"].detail, "06h BL=03h did not return in 5 s") << run.out;
    EXPECT_EQ(verdicts["111h"]["stage-3"].result, "PASS") << run.out;
    EXPECT_EQ(verdicts["111h"]["interrupt-vectors"].result, "SKIP") << run.out;
    EXPECT_EQ(verdicts["111h"]["interrupt-vectors"].detail, "the video BIOS hung") << run.out;
    EXPECT_EQ(verdicts["111h"].count("timer"), 0u) << run.out;
    EXPECT_EQ(verdicts["112h"]["mode-information"].result, "PASS") << run.out;
    EXPECT_EQ(verdicts["112h"]["scan-line"].detail, "06h BL=03h did not return in 5 s") << run.out;
    EXPECT_EQ(verdicts.count("113h"), 0u) << run.out;
    const std::string end = "DCCHECK END  2 modes: 0 passed, 2 failed, 0 unverified, 0 skipped; checked by depth: "
                            "16 bits 1, 24 bits 1; ended: the video BIOS hung twice, 1 modes not checked\n";
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
    std::string text = ReadAll(log);
    EXPECT_NE(text.find("111h.scan-line  FAIL  640x480x16  06h BL=03h did not return in 5 s"), std::string::npos) << text;
    // The log is one --verify takes: its stages verified, the hangs kept as failures.
    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_EQ(ParseLines(verify.out)["111h"]["stage-3"].result, "PASS") << verify.out;
    EXPECT_NE(verify.out.find("DCCHECK END  2 modes: 2 passed, 0 failed, 0 unverified; the log records 2 FAIL"),
              std::string::npos)
        << verify.out;
}

// A VBE call taken back at its divide error fails naming the call as a hang
// does, but ends no run: every mode is checked, and the end marker counts
// the modes it happened in; --verify takes that end marker.
TEST(CheckRun, ADivideErrorInACallFailsByNameAndTheRunGoesOn) {
    std::string dir = MakeTempDir("check-divide");
    std::string log = dir + "/check.log";
    DctestRun run = RunDctest({"check", "111", "112", "113", "--fault", "vbe-divides-by-zero", "--log", log}, "");
    EXPECT_EQ(run.status, 1) << run.out;
    Verdicts verdicts = ParseLines(run.out);
    for (const char* mode : {"111h", "112h", "113h"}) {
        EXPECT_EQ(verdicts[mode]["scan-line"].detail, "06h BL=03h raised a divide error and did not return") << run.out;
        EXPECT_EQ(verdicts[mode]["stage-3"].result, "PASS") << run.out;
    }
    const std::string end = "; a video BIOS call raised a divide error in 3 modes\n";
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("the log records 3 FAIL"), std::string::npos) << verify.out << verify.err;
}

TEST(CheckRun, VerifyOfALogThatFailedFails) {
    // The read-back failed, so no stage was drawn: nothing to recompute, and
    // still no pass.
    std::string dir = MakeTempDir("check-verify-fail");
    std::string log = dir + "/check.log";
    EXPECT_EQ(RunDctest({"check", "111", "--fault", "window-off-by-one", "--granularity-kb", "16", "--log", log}, "")
                  .status,
              1);
    std::string text = ReadAll(log);
    size_t at = text.find("111h.window-read-back  FAIL  ");
    ASSERT_NE(at, std::string::npos) << text;
    std::string line = std::to_string(std::count(text.begin(), text.begin() + long(at), '\n') + 1);
    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_EQ(ParseLines(verify.out)["111h"]["window-read-back"].result, "FAIL") << verify.out;
    EXPECT_NE(verify.out.find("; line " + line + " of the log\n"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("DCCHECK END  0 modes: 0 passed, 0 failed, 0 unverified; the log records 1 FAIL, the "
                              "first on line " + line + "\n"),
              std::string::npos)
        << verify.out;
}

TEST(CheckRun, NothingCheckedIsNoPass) {
    // With 64 KB of video memory all 21 modes are skipped. No case fails, yet the status must not
    // be 0, or an empty check would look like a success.
    DctestRun run = RunDctest({"check", "--memory-kb", "64"}, "");
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.out.find("\nDCCHECK END  21 modes: 0 passed, 0 failed, 0 unverified, 21 skipped\n"),
              std::string::npos)
        << run.out;
}

TEST(CheckRun, UnusableAndFailingRuns) {
    DctestRun noVbe = RunDctest({"check", "--no-vbe"}, "");
    EXPECT_EQ(noVbe.status, 2);
    EXPECT_EQ(ParseLines(noVbe.out)["bios"]["controller-information"].result, "FAIL") << noVbe.out;
    EXPECT_NE(noVbe.out.find("no VESA BIOS (VBE 00h returned AX="), std::string::npos) << noVbe.out;
    // The first need missing is the reason: no VESA BIOS, not a mode not set.
    for (const char* check : {"mode-list", "protected-mode-table"}) {
        EXPECT_EQ(ParseLines(noVbe.out)["bios"][check].result, "SKIP") << noVbe.out;
        EXPECT_EQ(ParseLines(noVbe.out)["bios"][check].detail, "no VESA BIOS") << noVbe.out;
    }

    EXPECT_EQ(RunDctest({"check", "zz"}, "").status, 2);
    EXPECT_EQ(RunDctest({"check", "--fault", "nonsense"}, "").status, 2);
    EXPECT_EQ(RunDctest({"check", "--verify", "/nonexistent/check.log"}, "").status, 2);

    // A mode the BIOS does not know fails its mode information.
    DctestRun unknown = RunDctest({"check", "155"}, "");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("155h.mode-information  FAIL  ?x?x?  VBE 01h returned AX=014Fh"), std::string::npos)
        << unknown.out;
}

TEST(CheckRun, AtiAdapterReportsWindowAAbsent) {
    DctestRun run = RunDctest({"check", "--modes", TestData("seavgabios-ati.txt")}, "");
    EXPECT_EQ(run.status, 1) << run.err;
    auto verdicts = ParseLines(run.out);
    // With no verdicts the loop below would check nothing and pass.
    ASSERT_FALSE(verdicts.empty()) << run.out;
    EXPECT_EQ(verdicts["111h"]["mode-information"].result, "FAIL") << run.out;
    for (const auto& [mode, checks] : verdicts) {
        // "bios" is tested first because it has no mode-information entry, for which at() would
        // throw. Text modes are left out, as they are not judged by their windows.
        if (mode == "bios" || checks.at("mode-information").detail == "a text mode") continue;
        EXPECT_EQ(checks.at("mode-information").result, "FAIL") << mode << "\n" << run.out;
        EXPECT_TRUE(Starts(checks.at("mode-information").detail, "window A absent")) << mode << "\n" << run.out;
        // Result and reason are joined with two spaces to compare both at once: the stages must
        // skip because of the failed mode information and not for another reason.
        EXPECT_EQ(checks.at("stage-1").result + "  " + checks.at("stage-1").detail, "SKIP  the mode information failed");
    }
}

}  // namespace
