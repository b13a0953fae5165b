// The program as a user runs it: the dialogue, every failure path, the
// options of the virtual PC.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "run_dctest.h"

namespace {

const std::string kPrompt = "Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>\n";
const std::string kDialogue = kPrompt +
                              "At the tone. . . the present routine is finished. \n"
                              "Hit any key (which one is that) to continue.\n";
const std::string kNoSvgaInfo = "Current configuration does not support GetSvgaInfo .\n";
const std::string kNoModeInfo = "Current configuration does not support ReturnSvgaMode.\n";
const std::string kRestoreFailed = "Configuration does not support VESA set VGA mode 0x3h\n";
const std::string kSorry = " Sorry, This program does not use 4 or 8 bit per pixel modes.\n";
const std::string kNotServed = "This mode has no window A that the program can draw through.\n";
const std::string kNoNumber = "No hexadecimal mode number was given.\n";
const std::string kNotSet111 = "The BIOS did not set VESA mode 0x111h.\n";

const std::string kNotSaved =
    "dctest: the screens of 3 stages were not saved; --snapshots DIR writes them as DIR/stage-N.png";

std::string WriteModes(const std::string& name, const std::string& text) {
    std::string path = MakeTempDir("modes") + "/" + name;
    std::ofstream(path) << text;
    return path;
}

struct RunCase {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
    const char* why;
};

TEST(RunDriver, EachPathPrintsItsMessagesAndStatus) {
    std::string odd = WriteModes("odd.txt",
                                 "120 640 480 200        # a depth of 128 or more\n"
                                 "121 640 480 16 win=0   # no window A\n"
                                 "122 640 480 16 win=64 gran=3\n"
                                 "123 640 480 32\n"
                                 "124 640 480 16 attr=01 # window A not writable\n"
                                 "125 640 480 16 attr=00 # window A absent\n");
    const RunCase kCases[] = {
        {{}, "111\n    ", kDialogue, 0, "success"},
        {{}, "\n  \n 0x111 rest\n    ", kDialogue, 0, "blank lines, prefix, rest of line"},
        {{}, "8111\n    ", kDialogue, 0, "bit 15 set: memory kept"},
        {{"--no-vbe"}, "111\n    ", "Return current video mode failed!\n", 1, "no VBE"},
        {{"--fail-vbe", "03"}, "111\n    ", "Return current video mode failed!\n", 1, "VBE 03h"},
        {{"--fail-vbe", "00"}, "111\n    ", kDialogue + kNoSvgaInfo, 1, "VBE 00h"},
        {{"--fail-vbe", "01:2"}, "111\n    ", kDialogue + kNoModeInfo, 1, "the driver's VBE 01h"},
        {{"--fail-vbe", "02:1"}, "111\n    ", kDialogue + kNotSet111, 1, "a refused mode set"},
        {{"--memory-kb", "512"}, "111\n    ", kDialogue + kNotSet111, 1, "a page larger than memory"},
        {{"--fail-vbe", "02:1"}, "8111\n    ", kDialogue + "The BIOS did not set VESA mode 0x8111h.\n", 1,
         "the number as typed, flag bits included"},
        {{"--fail-vbe", "02:1", "--fail-vbe", "02:2"}, "111\n    ", kDialogue + kRestoreFailed, 1,
         "the restore after a refused mode set"},
        {{"--fail-vbe", "02:2"}, "111\n    ", kDialogue + kRestoreFailed, 1, "the final restore"},
        {{}, "999\n    ", kDialogue + kNoModeInfo, 1, "unknown mode"},
        {{}, "4111\n    ", kDialogue + kNoModeInfo, 1, "linear frame buffer bit"},
        {{}, "101\n    ", kDialogue + kSorry, 1, "8 bits"},
        {{}, "102\n    ", kDialogue + kSorry, 1, "4 bits"},
        {{"--fail-vbe", "02:2"}, "101\n    ", kDialogue + kRestoreFailed, 1, "restore before the refusal"},
        {{"--modes", odd}, "120\n    ", kDialogue + kSorry, 1, "BitsPerPixel 200 counts as negative"},
        {{"--modes", odd}, "121\n    ", kDialogue + kNotServed, 1, "WinSize 0"},
        {{"--modes", odd}, "122\n    ", kDialogue + kNotServed, 1, "granularity not dividing"},
        {{"--modes", odd}, "123\n", kDialogue, 0, "32 bits draws nothing"},
        {{"--modes", odd}, "124\n    ", kDialogue + kNotServed, 1, "window A not writable"},
        {{"--modes", odd}, "125\n    ", kDialogue + kNotServed, 1, "window A absent"},
        {{}, "mode\n    ", kPrompt + kNoNumber, 1, "a reply without a number"},
        {{}, "", kPrompt + kNoNumber, 1, "end of input at the prompt"},
        {{}, "\n\n", kPrompt + kNoNumber, 1, "only empty lines"},
    };
    for (const RunCase& c : kCases) {
        std::vector<std::string> args = {"--headless", "--fast"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DctestRun run = RunDctest(args, c.input);
        EXPECT_EQ(run.out, c.out) << c.why;
        EXPECT_EQ(run.status, c.status) << c.why;
        EXPECT_EQ(run.err, "") << c.why;
    }
}

// A hint for a person at a terminal; a script reading the errors gets none.
TEST(RunDriver, AHeadlessRunWithoutSnapshotsSaysWhereThePicturesWouldGo) {
    std::string modes = WriteModes("notice.txt", "111 640 480 16\n123 640 480 32\n");
    int terminal, side;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    DctestRun unsaved = RunDctest({"--headless", "--fast", "--modes", modes}, "111\n    ",
                                  [side] { dup2(side, STDERR_FILENO); });
    close(side);
    EXPECT_EQ(unsaved.status, 0);
    EXPECT_EQ(unsaved.out, kDialogue) << "the transcript stays as it is";
    char said[512];
    ssize_t n = read(terminal, said, sizeof said - 1);
    close(terminal);
    EXPECT_EQ(std::string(said, n > 0 ? size_t(n) : 0), kNotSaved + "\r\n");
    DctestRun piped = RunDctest({"--headless", "--fast", "--modes", modes}, "111\n    ");
    EXPECT_EQ(piped.err, "");

    std::string dir = MakeTempDir("notice");
    DctestRun saved = RunDctest({"--headless", "--fast", "--modes", modes, "--snapshots", dir}, "111\n    ");
    EXPECT_EQ(saved.err, "");
    DctestRun deep = RunDctest({"--headless", "--fast", "--modes", modes}, "123\n");
    EXPECT_EQ(deep.err, "") << "no stage, no picture to save";
}

// Stages are counted at key waits in a graphics mode.
TEST(RunDriver, OnlyDirectColourDepthsWaitForKeysAfterTheSwitch) {
    std::string modes = WriteModes("deep.txt", "111 640 480 16\n123 640 480 32\n");
    DctestRun drawn = RunDctest({"--headless", "--fast", "--stats", "--modes", modes}, "111\n    ");
    EXPECT_NE(drawn.err.find("stage 1:"), std::string::npos) << drawn.err;
    EXPECT_EQ(drawn.err.find("stage 4:"), std::string::npos) << drawn.err;

    std::string dir = MakeTempDir("deep");
    DctestRun deep = RunDctest({"--headless", "--fast", "--stats", "--modes", modes, "--snapshots", dir},
                               "123\n    ");
    EXPECT_EQ(deep.status, 0);
    EXPECT_EQ(deep.err, "") << "no stage: no key wait after the mode switch";
    std::ifstream none(dir + "/stage-1.png");
    EXPECT_FALSE(none.good());
}

TEST(Options, BadOptionsEndWithStatus2AndNameTheOption) {
    std::string broken = WriteModes("broken.txt", "111 640 480 16\n# fine\n112 640 x 24\n");
    const std::vector<std::vector<std::string>> kCases = {
        {"--bogus"},
        {"--window-kb", "3"},
        {"--window-kb", "128"},
        {"--window-kb"},
        {"--granularity-kb", "6"},
        {"--window-kb", "4", "--granularity-kb", "8"},
        {"--memory-kb", "lots"},
        {"--fail-vbe", "20"},
        {"--fail-vbe", "01:0"},
        {"--fail-vbe", "01:x"},
        {"--modes", "/nonexistent/modes.txt"},
        {"--modes", broken},
        {"--snapshots"},
    };
    for (const auto& args : kCases) {
        DctestRun run = RunDctest(args, "111\n    ");
        std::string named = args[0] == "--modes" && args[1] == broken ? broken + ":3:" : args.back();
        if (args.size() == 4) named = "--granularity-kb";
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.out, "") << args[0] << ": nothing runs";
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(Options, EveryValueAlsoAfterAnEqualsSign) {
    DctestRun spaced = RunDctest({"--list-modes", "--window-kb", "32", "--granularity-kb", "4", "--memory-kb", "1024"}, "");
    DctestRun attached = RunDctest({"--list-modes", "--window-kb=32", "--granularity-kb=4", "--memory-kb=1024"}, "");
    EXPECT_EQ(attached.status, 0) << attached.err;
    EXPECT_EQ(attached.out, spaced.out);
    EXPECT_NE(attached.out.find("video memory 1024 KB"), std::string::npos);

    std::string dir = MakeTempDir("attached");
    DctestRun run = RunDctest({"--headless", "--fast", "--snapshots=" + dir, "--fail-vbe=02:2"}, "111\n    ");
    EXPECT_EQ(run.out, kDialogue + kRestoreFailed);
    EXPECT_TRUE(std::ifstream(dir + "/stage-3.png").good());

    const std::vector<std::pair<std::string, std::string>> kBad = {
        {"--headless=yes", "dctest: --headless takes no value\n"},
        {"--help=me", "dctest: --help takes no value\n"},
        {"--window-kb=", "dctest: --window-kb takes a power of two from 1 to 64, not ''\n"},
        {"--snapshots=", "dctest: --snapshots needs a path\n"},
        {"--bogus=1", "dctest: unknown option '--bogus' (see --help)\n"},
    };
    for (const auto& [arg, err] : kBad) {
        DctestRun bad = RunDctest({arg}, "");
        EXPECT_EQ(bad.status, 2) << arg;
        EXPECT_EQ(bad.err, err);
        EXPECT_EQ(bad.out, "") << arg;
    }
}

TEST(Options, HelpVersionAndModeList) {
    DctestRun help = RunDctest({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--snapshots DIR"), std::string::npos);
    for (const char* subcommand : {"dctest compare CAPTURE.png", "dctest check [MODE ...]"}) {
        EXPECT_NE(help.out.find(subcommand), std::string::npos) << subcommand;
    }
    DctestRun version = RunDctest({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("dctest ", 0), 0u);

    DctestRun list = RunDctest({"--list-modes", "--window-kb", "32", "--granularity-kb", "4"}, "");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("111h  640x480      16        1280   32 KB         4 KB  A000h"),
              std::string::npos) << list.out;
    EXPECT_NE(list.out.find("video memory 4096 KB"), std::string::npos);

    // A real BIOS's table replays as it stands, memory size included.
    DctestRun dosbox = RunDctest({"--list-modes", "--modes", TestData("dosbox-0.74-s3.txt")}, "");
    EXPECT_EQ(dosbox.status, 0) << dosbox.err;
    EXPECT_NE(dosbox.out.find("112h  640x480      32        2560   64 KB        64 KB  A000h"),
              std::string::npos) << dosbox.out;
    EXPECT_NE(dosbox.out.find("video memory 2048 KB"), std::string::npos);
    DctestRun ati = RunDctest({"--headless", "--fast", "--modes", TestData("seavgabios-ati.txt")},
                              "111\n    ");
    EXPECT_EQ(ati.out, kDialogue + kNotServed) << "window A absent, granularity 0";
    EXPECT_EQ(ati.status, 1);
}


// --window-kb and --granularity-kb apply to every mode, over a table's own
// window and granularity; a window given alone brings its own granularity.
TEST(Options, WindowGeometryWinsOverTheTable) {
    struct Case {
        std::vector<std::string> options;
        unsigned window, granularity;  // KB, as every line of --list-modes shows them
    };
    const Case kCases[] = {
        {{}, 64, 16},
        {{"--granularity-kb", "4"}, 64, 4},
        {{"--window-kb", "32"}, 32, 32},
        {{"--window-kb=8", "--granularity-kb=2"}, 8, 2},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args = {"--list-modes", "--modes", TestData("seavgabios-cirrus.txt")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        DctestRun run = RunDctest(args, "");
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::string line;
        int modes = 0;
        while (std::getline(lines, line)) {
            if (line.size() < 5 || line[3] != 'h') continue;
            unsigned window = 0, granularity = 0;
            ++modes;
            EXPECT_EQ(std::sscanf(line.c_str(), "%*s %*s %*u %*u %u KB %u KB", &window, &granularity), 2) << line;
            EXPECT_EQ(window, c.window) << line;
            EXPECT_EQ(granularity, c.granularity) << line;
        }
        EXPECT_EQ(modes, 31);
    }
}

// A fault that no mode looked at can show is said in one line when the run
// starts, so that its absence is not taken for a pass.
TEST(Faults, AFaultNoModeCanShowSaysSo) {
    std::string out = MakeTempDir("faults") + "/ref";
    struct Case {
        std::vector<std::string> args;
        std::string line;  // "" none
    };
    const Case kCases[] = {
        {{"check", "111", "--fault", "granularity-64k"},
         "dctest: --fault granularity-64k cannot show here: it changes nothing where the granularity is 64 KB; "
         "give --granularity-kb below 64"},
        {{"check", "111", "--fault", "granularity-64k", "--granularity-kb", "4"}, ""},
        {{"check", "111", "--fault", "window-off-by-one"},
         "dctest: --fault window-off-by-one cannot show here: through one window of one granule a shifted "
         "window reads back what it wrote; give --granularity-kb below the window size"},
        {{"check", "111", "--fault", "drop-24-straddle"},
         "dctest: --fault drop-24-straddle cannot show here: no 24-bit page spans more than one window"},
        {{"check", "--fault", "drop-24-straddle"}, ""},
        {{"--reference", "111", "--out", out, "--fault", "window-off-by-one"}, ""},
        {{"check", "111", "--fault", "memory-mirrors-above-4m"},
         "dctest: --fault memory-mirrors-above-4m cannot show here: nothing lies above 4 MB; give --memory-kb "
         "above 4096"},
        {{"check", "111", "--fault", "memory-mirrors-above-4m", "--memory-kb", "8192"}, ""},
        {{"check", "111", "--fault", "palette-get-stale"},
         "dctest: --fault palette-get-stale cannot show here: no mode has 8 bits, or the program does not call 4F09"},
        {{"--reference", "111", "--out", out, "--fault", "bios-changes-bp"},
         "dctest: --fault bios-changes-bp cannot show here: the program does not look at BP"},
    };
    for (const Case& c : kCases) {
        DctestRun run = RunDctest(c.args, "");
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        size_t at = run.err.find("dctest: --fault ");
        if (c.line.empty()) {
            EXPECT_EQ(at, std::string::npos) << joined << "\n" << run.err;
        } else {
            EXPECT_EQ(run.err.substr(at == std::string::npos ? 0 : at, c.line.size() + 1), c.line + "\n") << joined;
        }
    }
}

}  // namespace
