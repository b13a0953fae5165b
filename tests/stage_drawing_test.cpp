// DCCHECK's stage drawing on the virtual PC: window A moved about once a
// window, where DCTEST's drawing moves it at nearly every pixel. That the
// bytes are DCTEST's shows in the stage checksums: the golden table and
// the fault table of check_run_test.
#include <gtest/gtest.h>

#include <string>

#include "../check/checker.h"
#include "../check/stage_drawing.h"
#include "virtual_pc/virtual_pc.h"

namespace {

struct Moves {
    uint32_t check;  // window moves of DCCHECK's whole check of the mode
    std::string out;
};

Moves CheckMode(uint16_t number, AdapterGeometry geometry) {
    PcOptions options;
    options.headless = options.fast = options.mute = true;
    options.geometry = geometry;
    VirtualPc pc(options, DefaultModeTable());
    Moves moves;
    pc.consoleCapture = &moves.out;
    pc.endStage = StageDrawingEnd;
    CheckOptions check;
    check.modes[0] = number;
    check.modeCount = 1;
    EXPECT_EQ(RunCheck(check), kCheckPassed) << moves.out;
    moves.check = pc.adapter.windowMoves;
    return moves;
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
        Moves moves = CheckMode(c.mode, c.geometry);
        EXPECT_LE(moves.check, c.most) << c.why;
        EXPECT_NE(moves.out.find(".stage-3  PASS"), std::string::npos) << c.why << "\n" << moves.out;
    }
}

}  // namespace
