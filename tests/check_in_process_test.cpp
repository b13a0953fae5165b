// DCCHECK run in this process on the virtual PC, for what its output does
// not show: its stages move window A about once a window, where DCTEST's
// drawing moves it at nearly every pixel (that the bytes are DCTEST's shows
// in the stage checksums: the golden table and the fault table of
// check_run_test); the lines of graphics modes reach the screen as a
// summary once the start mode is back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../check/checker.h"
#include "../check/computed_reference.h"
#include "../check/stage_drawing.h"
#include "run_dctest.h"
#include "virtual_pc/low_memory.h"
#include "virtual_pc/virtual_pc.h"

namespace {

struct CheckRunOutcome {
    uint32_t moves;  // window moves of DCCHECK's whole check
    std::string out;
    TextScreen::Contents screen;  // at the end
};

CheckRunOutcome CheckModes(std::vector<uint16_t> numbers, AdapterGeometry geometry = {}) {
    PcOptions options;
    options.headless = options.fast = options.mute = true;
    options.geometry = geometry;
    VirtualPc pc(options, DefaultModeTable());
    CheckRunOutcome run;
    pc.consoleCapture = &run.out;
    pc.endStage = SelfCheckStageEnd;
    CheckOptions check;
    for (uint16_t number : numbers) check.modes[check.modeCount++] = number;
    EXPECT_EQ(RunCheck(check), kCheckPassed) << run.out;
    run.moves = pc.adapter.windowMoves;
    run.screen = pc.text.Read();
    return run;
}

std::string Row(const TextScreen::Contents& screen, int row) {
    std::string text(screen.cells[row].begin(), screen.cells[row].end());
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(StageDrawing, MovesTheWindowAboutOnceAWindow) {
    struct Case {
        uint16_t mode;
        AdapterGeometry geometry;
        uint32_t most;  // moves of the whole check, the read-backs and the timer's 1024 among them
        const char* why;
    };
    AdapterGeometry small;
    small.windowKb = small.granularityKb = 4;
    small.windowGiven = small.granularityGiven = true;
    const Case kCases[] = {
        // The stages as DCTEST draws them: 132,432 moves (stage 3 A-B-A between two windows).
        {0x112, {}, 3000, "640x480x24, 15 windows"},
        {0x118, {}, 4000, "1024x768x24, 36 windows (as DCTEST draws: 140,748)"},
        // 5741, the scatter's pixels nearly each in another window than the one before.
        {0x111, {}, 3000, "640x480x16, 10 windows"},
        {0x111, small, 6000, "4 KB windows, 150 of them (as DCTEST draws: 10,236)"},
    };
    for (const Case& c : kCases) {
        CheckRunOutcome run = CheckModes({c.mode}, c.geometry);
        EXPECT_LE(run.moves, c.most) << c.why;
        EXPECT_NE(run.out.find(".stage-3  PASS"), std::string::npos) << c.why << "\n" << run.out;
    }
}

TEST(ScreenHold, GraphicsModesLinesReachTheScreenAsASummary) {
    CheckRunOutcome run = CheckModes({0x111, 0x101});
    // The text screen: the lines before the first mode set, then the summary.
    std::string screen;
    for (int r = 0; r < TextScreen::kRows; ++r) screen += Row(run.screen, r) + "\n";
    EXPECT_NE(screen.find("bios.mode-list  PASS  21 modes\nbios.protected-mode-table  PASS\n"
                          "DCCHECK: 48 lines kept off the graphics screens (on COM1 and in /LOG): 34 PASS 1\n"
                          "2 SKIP 2 INFO\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("111h."), std::string::npos) << screen;
    // Standard output (COM1 on the boot disk) keeps the line protocol: every line, no summary.
    EXPECT_EQ(run.out.find("kept off"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("111h.stage-3  PASS"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("101h.timer  INFO"), std::string::npos) << run.out;
}

}  // namespace

// The computed reference draws into DCCHECK's own memory only: while it
// draws (no BIOS call in it), the vector table, the BIOS data area, the ROM
// area and video memory stay byte for byte as the last stage drawn left
// them, at each of its stage ends, band after band.
TEST(ComputedReference, WritesNothingOutsideItsOwnMemory) {
    std::ifstream file(TestData("synthetic/unusual-geometries.txt"));
    std::ostringstream text;
    text << file.rdbuf();
    ModeTable table;
    std::string error;
    ASSERT_TRUE(ParseModeTable(text.str(), "unusual-geometries.txt", table, error)) << error;
    PcOptions options;
    options.headless = options.fast = options.mute = true;
    options.geometry.memoryKb = table.memoryKb;
    options.freeKb = 128;  // bands of a few windows: many runs of the sequence
    VirtualPc pc(options, table);
    std::string out;
    pc.consoleCapture = &out;
    struct Snapshot {
        std::vector<uint8_t> low, rom, video;
    };
    auto take = [&pc] {
        return Snapshot{{HostLowMemory(), HostLowMemory() + kLowMemoryBytes},
                        {HostRomArea(), HostRomArea() + kRomAreaBytes},
                        {pc.adapter.Memory(), pc.adapter.Memory() + pc.adapter.MemorySize()}};
    };
    Snapshot before;
    int bandEnds = 0;
    pc.endStage = [&] {
        if (!DrawingReference()) {
            // The last one before the reference: the page as the read-back
            // finds it (which moves windows, and in these modes sets none).
            before = take();
            SelfCheckStageEnd();  // may jump out of the drawing
            return;
        }
        SelfCheckStageEnd();
        ++bandEnds;
        Snapshot now = take();
        ASSERT_EQ(now.low, before.low) << "band end " << bandEnds;
        ASSERT_EQ(now.rom, before.rom) << "band end " << bandEnds;
        ASSERT_EQ(now.video, before.video) << "band end " << bandEnds;
    };
    CheckOptions check;
    for (uint16_t number : {0x181, 0x172, 0x185}) check.modes[check.modeCount++] = number;
    EXPECT_EQ(RunCheck(check), kCheckPassed) << out;
    EXPECT_EQ(out.find("UNVERIFIED"), std::string::npos) << out;
    EXPECT_GT(bandEnds, 3 * 3 * 3) << "several bands a mode";
}
