// Each stage is drawn through the window clip once for each window it
// touches, in the order of the windows, where those drawings cost less than
// the window moves of drawing it once (DCTEST's stage 3 moves window A
// A-B-A between two windows at every other pixel at 24 bits, 144 us a move
// under QEMU); otherwise once, as DCTEST draws it. A run of the test sequence draws one stage: the module draws
// nothing in the others (as in a mode it does not serve), and the stage
// starts from the window the stage before it left.
#include "stage_drawing.h"

#include "../gfx/internal.h"
#include "../platform/window_clip.h"
#include "../patterns/patterns.h"
#include "../platform/check_platform.h"
#include "../platform/vbe.h"
#include "check.h"
#include "checker.h"
#include "stopwatch.h"
#include "vbe_call.h"

#if DCTEST_WINDOW_CLIP

namespace {

// Each window drawn alone costs a drawing of the stage: at most this many.
const uint32_t kMostWindows = 200;

#ifndef DCTEST_CLIP_BY_COUNTS
#define DCTEST_CLIP_BY_COUNTS 0
#endif

struct Drawing {
    uint8_t stage;     // the one drawn in this run of the sequence
    uint8_t ended;     // stages the run has ended
    bool clipped;      // through the clip, showing shown
    uint16_t shown;    // kNoWindowShown: every store dropped
    bool unsettled;    // window A not moved there: as the module believes it
    uint16_t first, last;  // the module's window as the stage begins and ends
    bool served;       // whether the module serves the mode
    WindowClip seen;   // the clip as the stage ended
};
Drawing drawing;

// By stage, the depths (bit 0 15 bits, 1 16, 2 24) where drawing once cost
// less: their later modes skip the run that finds out (a drawing's time, on
// an emulator whose moves are cheap and its drawing slow).
uint8_t drawnOnce[3];

// Timer ticks of 16 window moves of this BIOS, 0 before they are timed.
uint32_t moveTime;

uint8_t DepthBit() { return uint8_t(1 << (gfxState.bitsPerPixel == 24 ? 2 : gfxState.bitsPerPixel == 16 ? 1 : 0)); }

uint16_t Position(uint16_t window) { return uint16_t(window << gfxSteps.positionShift); }

// No stage of this run: nothing drawn, nothing moved, every store dropped
// (the virtual PC's inline pixel tests the view the clip takes away).
void DrawNothing() {
    gfxModeServed = false;
    WindowClipBegin(kNoWindowShown, 0);
}

void BeginStage() {
    WindowClipEnd();
    gfxModeServed = drawing.served;
    gfxState.curWindow = drawing.first;
    if (drawing.clipped) WindowClipBegin(drawing.shown, Position(drawing.first), drawing.unsettled);
}

// 16 moves of window A to where it stands (which costs a BIOS what a move
// does: QEMU's std VGA rebuilds its memory map all the same).
uint32_t TimeSixteenMoves() {
    Stopwatch watch;
    watch.Start();
    for (uint8_t i = 0; i < 16; ++i) {
        Registers r = {};
        r.ax = kVbeWindowControl, r.dx = Position(gfxState.curWindow);
        CallInterrupt(0x10, r);
    }
    watch.Lap();
    return watch.ticks ? watch.ticks : 1;
}

void RunSequence() {
    drawing.ended = 0;
    drawing.last = drawing.first;
    if (drawing.stage == 0) {
        BeginStage();
    } else {
        DrawNothing();
    }
    RunDepthSequence(mode.number);
    WindowClipEnd();
    gfxModeServed = drawing.served;
    gfxState.curWindow = drawing.last;
}

}  // namespace

bool ClipPays(uint32_t windows, uint32_t moves, uint32_t drawTicks, uint32_t sixteenMoves) {
    if (sixteenMoves == 0 || windows > kMostWindows || windows >= moves) return false;
    return uint64_t(windows - 1) * drawTicks * 16 < uint64_t(moves) * sixteenMoves;
}

void StageDrawingEnd() {
    if (drawing.ended == drawing.stage) {
        drawing.last = gfxState.curWindow;
        drawing.seen = windowClip;
        WindowClipEnd();
        DrawNothing();
    }
    if (++drawing.ended == drawing.stage) BeginStage();
}

void DrawStages() {
    drawing.served = gfxModeServed;
    drawing.first = gfxState.curWindow;
    for (drawing.stage = 0; drawing.stage < 3; ++drawing.stage) {
        // Timed once window A stands where the module believes it (not
        // before stage 1: a BIOS may leave it elsewhere after the mode set).
        if (drawing.stage > 0 && moveTime == 0) moveTime = TimeSixteenMoves();
        bool once = !DCTEST_CLIP_BY_COUNTS && (drawnOnce[drawing.stage] & DepthBit());
        // Every store dropped: where the stage's window goes, and how often.
        drawing.clipped = !once;
        drawing.shown = kNoWindowShown;
        drawing.unsettled = false;
        uint32_t before = TimerTicks();
        if (!once) RunSequence();
        uint32_t drawTicks = LapTicks(before, TimerTicks());
        if (!once && drawing.ended <= drawing.stage) return;  // a depth the sequence does not draw
        uint32_t moves = drawing.seen.moves;
        uint16_t lowest = drawing.seen.lowest, highest = drawing.seen.highest;
        uint32_t step = uint32_t(1) << gfxSteps.positionShift;
        uint32_t windows = (uint32_t(highest) - lowest) / step + 1;
        bool clip = !once && (DCTEST_CLIP_BY_COUNTS ? windows <= kMostWindows && windows * 2 < moves
                                                    : ClipPays(windows, moves, drawTicks, moveTime));
        // Not for the counts' sake: a larger or smaller mode of the depth may differ there.
        if (!clip && !once && moveTime && windows <= kMostWindows && windows < moves) {
            drawnOnce[drawing.stage] |= DepthBit();
        }
        if (clip) {
            // The first window first, with window A where the module believes
            // it, as DCTEST draws; then the others, each moved to.
            uint16_t start = Position(drawing.first);
            drawing.shown = start;
            drawing.unsettled = mode.position[0] == kUnknownPosition;
            if (!drawing.unsettled) SetWindow(0, start);
            RunSequence();
            drawing.unsettled = false;
            for (uint32_t at = lowest; at <= highest; at += step) {
                if (at == start) continue;
                SetWindow(0, uint16_t(at));
                drawing.shown = uint16_t(at);
                RunSequence();
            }
            mode.position[0] = drawing.shown;
        } else {
            drawing.clipped = false;
            RunSequence();
            if (drawing.ended <= drawing.stage) return;
            mode.position[0] = kUnknownPosition;  // where the module left window A
        }
        drawing.first = drawing.last;
        CheckStageEnd();
    }
}

#endif
