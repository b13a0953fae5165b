// DCCHECK run in this process on the virtual PC, for what its output does
// not show: its stages move window A about once a window, where DCTEST's
// drawing moves it at nearly every pixel (that the bytes are DCTEST's shows
// in the stage checksums: the golden table and the fault table of
// check_run_test); the lines of graphics modes reach the screen as a
// summary once the start mode is back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../check/checker.h"
#include "../check/stage_drawing.h"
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
    pc.endStage = StageDrawingEnd;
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
