// dctest check as a user runs it: the clean adapter in every window geometry,
// each fault of the virtual adapter caught by its own check and no other,
// the log, the probe, --verify and the failure statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "run_dctest.h"

namespace {

// The case regex of the documentation (there in Python's syntax, with named
// groups), and DCCHECK's other lines.
const std::regex kCaseLine(R"(^((?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  (PASS|FAIL|WARN|SKIP|UNVERIFIED)\b)");
const std::regex kInfoLine(R"(^(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  INFO  .*)");
const std::regex kModeDetail(R"(^(?:\d+x\d+x\d+|\?x\?x\?)(?:  (.*))?$)");

struct Case {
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
    if (all.size() < 2) return verdicts;
    EXPECT_EQ(all.front().rfind("DCCHECK BEGIN  ", 0), 0u) << out;
    EXPECT_EQ(all.back().rfind("DCCHECK END  ", 0), 0u) << out;
    for (size_t i = 1; i + 1 < all.size(); ++i) {
        std::smatch m;
        if (std::regex_match(all[i], kInfoLine)) continue;
        if (!std::regex_search(all[i], m, kCaseLine)) {
            ADD_FAILURE() << "not a DCCHECK line: " << all[i];
            continue;
        }
        std::string id = m[1], rest = m.suffix();
        size_t dot = id.find('.');
        Case c{m[2], ""};
        if (rest.rfind("  ", 0) == 0) rest.erase(0, 2);
        std::smatch d;
        if (id.compare(0, 4, "bios") == 0) {
            c.detail = rest;
        } else if (std::regex_match(rest, d, kModeDetail)) {
            c.detail = d[1];
        } else {
            ADD_FAILURE() << "no geometry: " << all[i];
        }
        EXPECT_EQ(verdicts[id.substr(0, dot)].count(id.substr(dot + 1)), 0u) << "twice: " << id;
        verdicts[id.substr(0, dot)][id.substr(dot + 1)] = c;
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

const char* const kStages[] = {"stage-1", "stage-2", "stage-3"};

int StageNumberOf(const std::string& check) {
    for (int s = 0; s < 3; ++s) {
        if (check == kStages[s]) return s + 1;
    }
    return 0;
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
        EXPECT_NE(run.out.find(" passed, 0 failed, 0 unverified, "), std::string::npos) << label << "\n" << run.out;
        int staged = 0;
        for (const auto& [mode, checks] : ParseLines(run.out)) {
            staged += int(checks.count("stage-3"));
            for (const auto& [check, verdict] : checks) {
                if (verdict.result == "SKIP" && check == "mode-information") continue;  // 4 and 8 bits
                EXPECT_EQ(verdict.result, "PASS") << label << ": " << mode << "." << check << ": " << verdict.detail;
            }
        }
        EXPECT_GE(staged, 15) << label;  // every standard mode of 15, 16 and 24 bits
    }
}

struct FaultCase {
    std::vector<std::string> args;
    std::string mode;
    std::vector<std::string> checks;  // the checks that must see the fault; none: every check passes
    std::string verdict;
};

TEST(CheckRun, EachFaultFailsItsOwnCheckOnly) {
    const std::vector<std::string> kAllStages(std::begin(kStages), std::end(kStages));
    const FaultCase cases[] = {
        {{"--fault", "window-off-by-one", "--granularity-kb", "16"}, "111h", {"window-read-back"}, "FAIL"},
        {{"--fault", "granularity-64k", "--granularity-kb", "4"}, "111h", {"window-read-back"}, "FAIL"},
        {{"--fault", "granularity-64k", "--granularity-kb", "4"}, "112h", {"window-read-back"}, "FAIL"},
        {{"--fault", "mirror-1m"}, "117h", {"window-read-back"}, "FAIL"},
        {{"--fault", "mirror-1m"}, "111h", {}, ""},  // its page fits below 1 MB
        {{"--fault", "drop-24-straddle"}, "112h", {"window-read-back"}, "FAIL"},
        {{"--fault", "drop-24-straddle"}, "111h", {}, ""},
        {{"--fault", "drop-low-green"}, "111h", kAllStages, "FAIL"},
        {{"--fault", "drop-low-green"}, "110h", {}, ""},
        {{"--fault", "drop-low-green"}, "112h", {}, ""},
        {{"--fault", "bios-changes-bp"}, "111h", {"mode-information"}, "WARN"},
    };
    for (const FaultCase& c : cases) {
        std::vector<std::string> args = {"check", c.mode.substr(0, 3)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DctestRun run = RunDctest(args, "");
        std::string label = c.args[1] + " " + c.mode;
        bool fails = c.verdict == "FAIL";
        EXPECT_EQ(run.status, fails ? 1 : 0) << label << "\n" << run.out << run.err;
        auto checks = ParseLines(run.out)[c.mode];
        ASSERT_EQ(checks.count("mode-information"), 1u) << label << "\n" << run.out;
        bool readBackFails = c.checks == std::vector<std::string>{"window-read-back"};
        for (const auto& [check, verdict] : checks) {
            bool named = std::find(c.checks.begin(), c.checks.end(), check) != c.checks.end();
            if (named) {
                EXPECT_EQ(verdict.result, c.verdict) << label << ": " << check << ": " << verdict.detail;
            } else if (readBackFails && StageNumberOf(check)) {
                EXPECT_EQ(verdict.result + "  " + verdict.detail, "SKIP  the window read-back failed") << label;
            } else {
                EXPECT_EQ(verdict.result, "PASS") << label << ": " << check << ": " << verdict.detail;
            }
        }
    }
}

TEST(CheckRun, RegisterWarningNamesTheRegister) {
    DctestRun run = RunDctest({"check", "111", "--fault", "bios-changes-bp"}, "");
    EXPECT_NE(run.out.find("111h.mode-information  WARN  640x480x16  VBE 01h changed BP; VBE 02h changed BP"),
              std::string::npos)
        << run.out;
}

TEST(CheckRun, LogHoldsTheConsoleLines) {
    std::string log = MakeTempDir("check-log") + "/check.log";
    DctestRun run = RunDctest({"check", "110", "10F", "--log", log}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadAll(log), run.out);
    EXPECT_TRUE(Starts(run.out, "DCCHECK BEGIN  dctest ")) << run.out;
    EXPECT_NE(run.out.find("\nDCCHECK END  2 modes: 2 passed, 0 failed, 0 unverified, 0 skipped\n"),
              std::string::npos)
        << run.out;
}

TEST(CheckRun, QuietKeepsMarkersFailuresAndTheSummary) {
    DctestRun run = RunDctest({"check", "111", "112", "--quiet", "--fault", "drop-24-straddle"}, "");
    EXPECT_EQ(run.status, 1);
    size_t begin = run.out.find('\n') + 1;
    EXPECT_TRUE(Starts(run.out, "DCCHECK BEGIN  dctest ")) << run.out;
    EXPECT_EQ(run.out.substr(begin),
              "112h.window-read-back  FAIL  640x480x24  granule 1 start reads back 00004A15, wrote 01004A15\n"
              "DCCHECK END  2 modes: 1 passed, 1 failed, 0 unverified, 0 skipped\n");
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
    EXPECT_TRUE(Starts(ReadAll(dir + "/card.txt"),
                       "4F00 ax=004F sig=VESA ver=0200 cap=00000000 mem64k=32 oem=\"S3 Incorporated. Trio64\"\n"));
    DctestRun again = RunDctest({"check", "--modes", dir + "/card.txt"}, "");
    DctestRun first = RunDctest({"check", "--modes", TestData("dosbox-0.74-s3.txt")}, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(ParseLines(again.out).size(), ParseLines(first.out).size());
    EXPECT_NE(again.out.find("DCCHECK END  42 modes: 20 passed, 0 failed, 0 unverified, 22 skipped\n"),
              std::string::npos)
        << again.out;
}

TEST(CheckRun, UnknownGeometryIsUnverifiedAndVerifies) {
    std::string dir = MakeTempDir("check-verify");
    // 161h's page of 25 MB: --verify sizes its virtual PC for the mode.
    std::ofstream(dir + "/modes.txt") << "160 300 200 16\n111 640 480 16\n161 4096 2160 24\n";
    std::string log = dir + "/check.log";
    DctestRun run = RunDctest({"check", "--modes", dir + "/modes.txt", "--memory-kb", "32768", "--log", log}, "");
    EXPECT_EQ(run.status, 3) << run.out;  // nothing failed, something unverified
    auto verdicts = ParseLines(run.out);
    for (const char* stage : kStages) {
        EXPECT_EQ(verdicts["160h"][stage].result, "UNVERIFIED") << run.out;
        EXPECT_NE(verdicts["160h"][stage].detail.find("dctest check --verify"), std::string::npos) << run.out;
        EXPECT_EQ(verdicts["161h"][stage].result, "UNVERIFIED") << run.out;
        EXPECT_EQ(verdicts["111h"][stage].result, "PASS") << run.out;
    }
    EXPECT_NE(run.out.find("DCCHECK END  3 modes: 1 passed, 0 failed, 2 unverified, 0 skipped\n"),
              std::string::npos)
        << run.out;

    DctestRun verify = RunDctest({"check", "--verify", log}, "");
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    auto verified = ParseLines(verify.out);
    EXPECT_EQ(verified.size(), 3u) << verify.out;
    for (const char* stage : kStages) {
        EXPECT_EQ(verified["160h"][stage].result, "PASS") << verify.out;
        EXPECT_EQ(verified["161h"][stage].result, "PASS") << verify.out;
    }
    EXPECT_NE(verify.out.find("DCCHECK END  3 modes: 3 passed, 0 failed, 0 unverified\n"), std::string::npos)
        << verify.out;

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

TEST(CheckRun, NothingCheckedIsNoPass) {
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
    ASSERT_FALSE(verdicts.empty()) << run.out;
    EXPECT_EQ(verdicts["111h"]["mode-information"].result, "FAIL") << run.out;
    EXPECT_TRUE(Starts(verdicts["111h"]["mode-information"].detail, "window A absent")) << run.out;
    EXPECT_EQ(verdicts["111h"].count("stage-1"), 0u);
}

}  // namespace
