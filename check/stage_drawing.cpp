// Each stage is drawn as DCTEST draws it, passed through the window clip,
// which watches its window moves. Where they cost more than drawing the
// stage again would (DCTEST's stage 3 moves window A A-B-A between two
// windows at every other pixel at 24 bits, 144 us a move under QEMU), the
// drawing is cut short there and the rest drawn through the clip once for
// each window the stage touches, in the order of the windows, so that
// window A moves once a window. The first run of the test sequence draws
// every stage until one is cut short; each run after that draws one stage
// (the module draws nothing in the stages before it, as in a mode it does
// not serve) and ends with it. A stage starts from the window the stage
// before it left.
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

enum class How : uint8_t {
    kPassed,   // as DCTEST draws it, watched
    kFindOut,  // every store dropped: where the stage's window goes, and how often
    kWindow,   // the stores to window shown alone
    kResumed,  // as DCTEST draws it from move landFrom on
};

struct Drawing {
    uint8_t stage;       // the one drawn in this run of the sequence
    uint8_t ended;       // stages the run has ended
    How how;
    uint16_t shown;      // kWindow: the window drawn
    bool unsettled;      // window A not moved there: as the module believes it
    uint32_t landFrom;   // stores before this move were made by a drawing cut short
    bool cut;            // kPassed: cut short at move landFrom
    bool stopped;        // kPassed: ended before a stage the clip draws at once
    uint16_t first, last;  // the module's window as the stage begins and ends
    bool served;         // whether the module serves the mode
    WindowClip seen;     // the clip as the stage ended, or was cut
    Stopwatch clock;     // since the stage began, a lap at each move watched
    uint32_t movedTicks, timedMoves;  // the moves the watch made, timed one by one
};
Drawing drawing;

// Where the sequence ends once the stage is drawn, or cut short.
void* sequenceEnd[5];

uint16_t Position(uint16_t window) { return uint16_t(window << gfxSteps.positionShift); }

// The windows of the module that the visible page reaches into.
uint32_t PageWindows() {
    uint32_t last = uint32_t(mode.height - 1) * mode.bytesPerLine + uint32_t(mode.width) * gfxState.bytesPerPixel - 1;
    return (last >> gfxSteps.addressShift) + 1;
}

// Whether the moves so far cost more than drawing the stage again for each
// window would, at the rate they come: the drawing is cut short there.
bool CutsHere() {
    uint32_t windows = PageWindows();
    if (windows > kMostWindows || drawing.timedMoves < 2) return false;
    if (DCTEST_CLIP_BY_COUNTS) return true;
    // In ticks times the moves timed, so that nothing divides.
    uint64_t moving = uint64_t(windowClip.moves - 1) * drawing.movedTicks;  // the moves before the last lap
    uint64_t elapsed = uint64_t(drawing.clock.ticks) * drawing.timedMoves;
    uint64_t drawn = elapsed > moving ? elapsed - moving : 0;
    return moving > drawn * (windows + 1) * 4;
}

// The watch's turn: the move made, timed, and the drawing cut short after
// it where the moves cost more than the drawings.
void WatchMove(uint16_t position) {
    drawing.clock.Lap();
    WindowClipMake(position);
    drawing.movedTicks += LapTicks(drawing.clock.last, TimerTicks());
    if (++drawing.timedMoves == 4096) drawing.movedTicks /= 2, drawing.timedMoves /= 2;
    if (CutsHere()) {
        drawing.cut = true;
        drawing.landFrom = windowClip.moves;
        drawing.seen = windowClip;
        WindowClipEnd();
        __builtin_longjmp(sequenceEnd, 1);
    }
}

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
    uint16_t at = Position(drawing.first);
    switch (drawing.how) {
    case How::kPassed: WindowClipWatch(WatchMove); break;
    case How::kFindOut: WindowClipBegin(kNoWindowShown, at); break;
    case How::kWindow: WindowClipBegin(drawing.shown, at, drawing.unsettled, drawing.landFrom); break;
    case How::kResumed: WindowClipResume(at, drawing.landFrom); break;
    }
    drawing.clock.Start();
}

__attribute__((noinline)) void RunSequence() {
    drawing.ended = 0;
    drawing.last = drawing.first;
    if (drawing.stage == 0) {
        BeginStage();
    } else {
        DrawNothing();
    }
    if (__builtin_setjmp(sequenceEnd) == 0) RunDepthSequence(mode.number);
    WindowClipEnd();
    gfxModeServed = drawing.served;
    gfxState.curWindow = drawing.last;
}

// The rest of a stage cut short, through the clip: the first window first,
// with window A where the module believes it, as DCTEST draws; then the
// others, each moved to, the one the module ends in last, so that window A
// stands where the module believes it when the stage is read back.
void DrawWindows(uint16_t lowest, uint16_t highest) {
    uint32_t step = uint32_t(1) << gfxSteps.positionShift;
    uint16_t start = Position(drawing.first), end = Position(drawing.last);
    drawing.how = How::kWindow;
    drawing.shown = start;
    drawing.unsettled = mode.position[0] == kUnknownPosition;
    if (!drawing.unsettled) SetWindow(0, start);
    RunSequence();
    drawing.unsettled = false;
    for (uint32_t at = lowest; at <= highest + step; at += step) {
        uint16_t window = at > highest ? end : uint16_t(at);
        if (window == start || (window == end && at <= highest)) continue;
        SetWindow(0, window);
        drawing.shown = window;
        RunSequence();
    }
    if (drawing.shown != end) SetWindow(0, end);
    mode.position[0] = end;
}

// By stage, the depths (bit 0 15 bits, 1 16, 2 24) where the clip paid in
// the mode before: their next mode draws the stage through it at once.
uint8_t clipPaid[3];

uint8_t DepthBit() { return uint8_t(1 << (gfxState.bitsPerPixel == 24 ? 2 : gfxState.bitsPerPixel == 16 ? 1 : 0)); }

bool ClippedFirst() { return drawing.stage < 3 && (clipPaid[drawing.stage] & DepthBit()) && drawing.timedMoves; }

// The ticks of a stage's moves, at the cost the watch timed.
uint32_t MovingTicks(uint32_t moves) {
    uint32_t timed = drawing.timedMoves;  // below 4096: a 32-bit division
    if (timed == 0) return 0;
    if (moves > 1000000) moves = 1000000;  // keeps the product in 32 bits
    return moves * (drawing.movedTicks / timed) + moves * (drawing.movedTicks % timed) / timed;
}

// Whether drawing the stage once for each of windows would have cost less
// than its moves, its drawing taking drawTicks besides them.
void NoteWhetherClipPays(uint32_t windows, uint32_t moves, uint32_t drawTicks) {
    bool pays;
    if (DCTEST_CLIP_BY_COUNTS) {
        pays = windows <= kMostWindows && windows * 2 < moves;
    } else {
        pays = ClipPays(windows, moves, drawTicks, MovingTicks(16));
    }
    if (pays) {
        clipPaid[drawing.stage] |= DepthBit();
    } else {
        clipPaid[drawing.stage] &= uint8_t(~DepthBit());
    }
}

// The stage, or the rest of it after a drawing cut short (from move
// landFrom on): where its window goes, and then through the clip where
// that pays, else as DCTEST draws it.
void DrawTheRest() {
    uint32_t before = TimerTicks();
    drawing.how = How::kFindOut;
    RunSequence();
    uint32_t drawTicks = LapTicks(before, TimerTicks());
    uint32_t step = uint32_t(1) << gfxSteps.positionShift;
    uint16_t lowest = drawing.seen.lowest, highest = drawing.seen.highest;
    uint32_t windows = (uint32_t(highest) - lowest) / step + 1;
    NoteWhetherClipPays(windows, drawing.seen.moves - drawing.landFrom, drawTicks);
    if (clipPaid[drawing.stage] & DepthBit()) {
        DrawWindows(lowest, highest);
    } else {
        drawing.how = How::kResumed;
        RunSequence();
        mode.position[0] = kUnknownPosition;  // where the module left window A
    }
}

}  // namespace

bool ClipPays(uint32_t windows, uint32_t moves, uint32_t drawTicks, uint32_t sixteenMoves) {
    if (sixteenMoves == 0 || windows > kMostWindows || windows >= moves) return false;
    return uint64_t(windows - 1) * drawTicks * 16 < uint64_t(moves) * sixteenMoves;
}

void StageDrawingEnd() {
    if (drawing.ended++ == drawing.stage) {
        drawing.last = gfxState.curWindow;
        drawing.seen = windowClip;
        WindowClipEnd();
        if (drawing.how != How::kPassed) __builtin_longjmp(sequenceEnd, 1);  // the stages after it draw nothing
        // Drawn as DCTEST draws it: read back, and the next stage in the
        // same run, unless the clip paid for it in a mode of this depth.
        drawing.clock.Lap();
        uint32_t moves = WindowClipWatchedMoves(drawing.seen), moving = MovingTicks(moves);
        uint32_t ticks = drawing.clock.ticks;
        NoteWhetherClipPays(PageWindows(), moves, ticks > moving ? ticks - moving : 0);
        mode.position[0] = kUnknownPosition;  // where the module left window A
        drawing.first = drawing.last;
        CheckStageEnd();
        ++drawing.stage;
        if (ClippedFirst()) {
            drawing.stopped = true;
            __builtin_longjmp(sequenceEnd, 1);
        }
        BeginStage();
        return;
    }
    if (drawing.ended == drawing.stage) BeginStage();
}

void DrawStages() {
    drawing.served = gfxModeServed;
    drawing.first = gfxState.curWindow;
    drawing.stage = 0;
    while (drawing.stage < 3) {
        drawing.landFrom = 0;
        if (!ClippedFirst()) {
            // As DCTEST draws, through every stage not cut short.
            drawing.how = How::kPassed;
            drawing.cut = drawing.stopped = false;
            RunSequence();
            if (drawing.stopped) continue;
            if (!drawing.cut) return;
            mode.position[0] = drawing.seen.at;  // where the drawing left window A
        }
        DrawTheRest();
        drawing.first = drawing.last;
        CheckStageEnd();
        ++drawing.stage;
    }
}

#endif
