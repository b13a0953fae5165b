// dctest check as a user runs it: the clean adapter in every window geometry,
// each fault of the virtual adapter caught by its own check and no other,
// the log, the probe, --verify and the failure statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "run_dctest.h"

namespace {

// "111h 640x480x16  window read-back  FAIL  ..." -> [111h][window read-back] = "FAIL  ..."
using Verdicts = std::map<std::string, std::map<std::string, std::string>>;

Verdicts ParseLines(const std::string& out) {
    Verdicts verdicts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t head = line.find("  ");
        if (head == std::string::npos || line.size() < 5 || line[3] != 'h') continue;
        size_t check = line.find("  ", head + 2);
        std::string name = line.substr(head + 2, check == std::string::npos ? std::string::npos : check - head - 2);
        verdicts[line.substr(0, 4)][name] = check == std::string::npos ? "" : line.substr(check + 2);
    }
    return verdicts;
}

bool Starts(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CheckRun, CleanAdapterPassesEveryGeometry) {
    const std::vector<std::vector<std::string>> geometries = {
        {}, {"--window-kb", "4", "--granularity-kb", "4"}, {"--granularity-kb", "16"}};
    for (const auto& geometry : geometries) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), geometry.begin(), geometry.end());
        DctestRun run = RunDctest(args, "");
        std::string label = geometry.empty() ? "default" : geometry[1] + "/" + geometry.back();
        EXPECT_EQ(run.status, 0) << label << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(" passed, 0 failed, "), std::string::npos) << label << "\n" << run.out;
        int staged = 0;
        for (const auto& [mode, checks] : ParseLines(run.out)) {
            staged += int(checks.count("stages"));
            for (const auto& [check, verdict] : checks) {
                if (check == "timer" || check == "skipped") continue;
                EXPECT_TRUE(Starts(verdict, "PASS")) << label << ": " << mode << " " << check << ": " << verdict;
            }
        }
        EXPECT_GE(staged, 15) << label;  // every standard mode of 15, 16 and 24 bits
    }
}

// Lines of odd length and 1 KB granules: the read-back splits rows inside a
// pixel and at odd offsets, where a 15-bit pixel's bit 15 is still left out.
TEST(CheckRun, ReadBackOfOddLinesAndSmallGranules) {
    std::string table = MakeTempDir("check-odd-lines") + "/modes.txt";
    std::ofstream(table) << "110 640 480 15 bpl=1283 win=4 gran=1\n"
                            "10E 320 200 16 bpl=641 win=64 gran=1\n"
                            "112 640 480 24 bpl=1925 win=2 gran=1\n";
    DctestRun run = RunDctest({"check", "--modes", table}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Verdicts verdicts = ParseLines(run.out);
    for (const char* mode : {"110h", "10Eh", "112h"}) {
        EXPECT_TRUE(Starts(verdicts[mode]["stages"], "PASS")) << mode << "\n" << run.out;
    }
}

struct FaultCase {
    std::vector<std::string> args;
    std::string mode;
    std::string check;  // the check that must see the fault; "" none
    std::string verdict;
};

TEST(CheckRun, EachFaultFailsItsOwnCheckOnly) {
    const FaultCase cases[] = {
        {{"--fault", "window-off-by-one", "--granularity-kb", "16"}, "111h", "window read-back", "FAIL"},
        {{"--fault", "granularity-64k", "--granularity-kb", "4"}, "111h", "window read-back", "FAIL"},
        {{"--fault", "granularity-64k", "--granularity-kb", "4"}, "112h", "window read-back", "FAIL"},
        {{"--fault", "mirror-1m"}, "117h", "window read-back", "FAIL"},
        {{"--fault", "mirror-1m"}, "111h", "", ""},  // its page fits below 1 MB
        {{"--fault", "drop-24-straddle"}, "112h", "window read-back", "FAIL"},
        {{"--fault", "drop-24-straddle"}, "111h", "", ""},
        {{"--fault", "drop-low-green"}, "111h", "stages", "FAIL"},
        {{"--fault", "drop-low-green"}, "110h", "", ""},
        {{"--fault", "drop-low-green"}, "112h", "", ""},
        {{"--fault", "bios-changes-bp"}, "111h", "mode information", "WARN"},
    };
    for (const FaultCase& c : cases) {
        std::vector<std::string> args = {"check", c.mode.substr(0, 3)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DctestRun run = RunDctest(args, "");
        std::string label = c.args[1] + " " + c.mode;
        bool fails = c.verdict == "FAIL";
        EXPECT_EQ(run.status, fails ? 1 : 0) << label << "\n" << run.out << run.err;
        auto checks = ParseLines(run.out)[c.mode];
        ASSERT_EQ(checks.count("mode information"), 1u) << label << "\n" << run.out;
        for (const auto& [check, verdict] : checks) {
            if (check == "timer") continue;
            if (check == c.check) {
                EXPECT_TRUE(Starts(verdict, c.verdict)) << label << ": " << check << ": " << verdict;
            } else if (check == "stages" && c.check == "window read-back") {
                EXPECT_EQ(verdict, "SKIP  the window read-back failed") << label;
            } else {
                EXPECT_TRUE(Starts(verdict, "PASS")) << label << ": " << check << ": " << verdict;
            }
        }
    }
}

TEST(CheckRun, RegisterWarningNamesTheRegister) {
    DctestRun run = RunDctest({"check", "111", "--fault", "bios-changes-bp"}, "");
    EXPECT_NE(run.out.find("mode information  WARN  VBE 01h changed BP; VBE 02h changed BP"), std::string::npos)
        << run.out;
}

TEST(CheckRun, LogHoldsTheConsoleLines) {
    std::string log = MakeTempDir("check-log") + "/check.log";
    DctestRun run = RunDctest({"check", "110", "10F", "--log", log}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(log), run.out);
    EXPECT_NE(run.out.find("2 modes: 2 passed, 0 failed, 0 skipped\n"), std::string::npos) << run.out;
}

TEST(CheckRun, QuietShowsFailuresAndTheSummary) {
    DctestRun run = RunDctest({"check", "111", "112", "--quiet", "--fault", "drop-24-straddle"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "112h 640x480x24  window read-back  FAIL  granule 1 start reads back 00004A15, wrote 01004A15\n"
              "2 modes: 1 passed, 1 failed, 0 skipped\n");
}

TEST(CheckRun, ProbeReplaysTheCard) {
    std::string dir = MakeTempDir("check-probe");
    DctestRun probe = RunDctest({"check", "10D", "--modes", TestData("dosbox-0.74-s3.txt"), "--probe",
                                 dir + "/card.txt"}, "");
    ASSERT_EQ(probe.status, 0) << probe.out << probe.err;
    // The virtual PC reads the probe back as the same mode table.
    DctestRun table = RunDctest({"--list-modes", "--modes", dir + "/card.txt"}, "");
    DctestRun original = RunDctest({"--list-modes", "--modes", TestData("dosbox-0.74-s3.txt")}, "");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, original.out);
    EXPECT_TRUE(Starts(ReadAll(dir + "/card.txt"), "4F00 ax=004F sig=VESA ver=0200 mem64k=32 oem=\"\"\n"));
    DctestRun again = RunDctest({"check", "--modes", dir + "/card.txt"}, "");
    DctestRun first = RunDctest({"check", "--modes", TestData("dosbox-0.74-s3.txt")}, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(ParseLines(again.out).size(), ParseLines(first.out).size());
    EXPECT_NE(again.out.find("42 modes: 20 passed, 0 failed, 22 skipped\n"), std::string::npos) << again.out;
}

TEST(CheckRun, UnknownGeometryGetsNoReferenceAndVerifies) {
    std::string dir = MakeTempDir("check-verify");
    std::ofstream(dir + "/modes.txt") << "160 300 200 16\n111 640 480 16\n";
    std::string log = dir + "/check.log";
    DctestRun run = RunDctest({"check", "--modes", dir + "/modes.txt", "--log", log}, "");
    EXPECT_EQ(run.status, 0) << run.out;
    auto verdicts = ParseLines(run.out);
    EXPECT_TRUE(Starts(verdicts["160h"]["stages"], "no reference  crc ")) << run.out;
    EXPECT_TRUE(Starts(verdicts["111h"]["stages"], "PASS  crc ")) << run.out;

    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("160h 300x200x16  verify  PASS\n"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("2 modes verified: 2 matched, 0 differ\n"), std::string::npos) << verify.out;

    // One checksum changed in the log: that mode and stage are named.
    std::string text = ReadAll(log);
    size_t at = text.find("160h 300x200x16  stages  no reference  crc ");
    ASSERT_NE(at, std::string::npos);
    size_t crc = text.find("crc ", at) + 4 + 9;  // the second stage's first digit
    text[crc] = text[crc] == '0' ? '1' : '0';
    std::ofstream(dir + "/changed.log") << text;
    DctestRun changed = RunDctest({"check", "--verify", dir + "/changed.log"}, "");
    EXPECT_EQ(changed.status, 1) << changed.out;
    EXPECT_NE(changed.out.find("160h 300x200x16  verify  FAIL  stage 2 is "), std::string::npos) << changed.out;
}

TEST(CheckRun, UnusableAndFailingRuns) {
    DctestRun noVbe = RunDctest({"check", "--no-vbe"}, "");
    EXPECT_EQ(noVbe.status, 2);
    EXPECT_NE(noVbe.out.find("DCCHECK: no VESA BIOS"), std::string::npos) << noVbe.out;

    EXPECT_EQ(RunDctest({"check", "zz"}, "").status, 2);
    EXPECT_EQ(RunDctest({"check", "--fault", "nonsense"}, "").status, 2);
    EXPECT_EQ(RunDctest({"check", "--verify", "/nonexistent/check.log"}, "").status, 2);

    // A mode the BIOS does not know fails its mode information.
    DctestRun unknown = RunDctest({"check", "155"}, "");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("155h  mode information  FAIL  VBE 01h returned AX=014Fh"), std::string::npos)
        << unknown.out;
}

TEST(CheckRun, AtiAdapterReportsWindowAAbsent) {
    DctestRun run = RunDctest({"check", "--modes", TestData("seavgabios-ati.txt")}, "");
    EXPECT_EQ(run.status, 1) << run.err;
    auto verdicts = ParseLines(run.out);
    ASSERT_FALSE(verdicts.empty()) << run.out;
    EXPECT_TRUE(Starts(verdicts["111h"]["mode information"], "FAIL  window A absent")) << run.out;
    EXPECT_EQ(verdicts["111h"].count("stages"), 0u);
}

}  // namespace
