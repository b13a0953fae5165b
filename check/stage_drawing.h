// DCCHECK's drawing of DCTEST's three stages: the same bytes, with window A
// moved as few times as the stage's windows allow.
#pragma once
#include <stdint.h>

#include "../platform/window_clip.h"

#if DCTEST_WINDOW_CLIP
// Draws each stage of the mode's depth and reads it back (CheckStageEnd).
void DrawStages();
// DCCHECK's end of a stage within the test sequence.
void StageDrawingEnd();
#else  // stores that cannot be dropped: each stage drawn once, as DCTEST draws it
#include "../patterns/patterns.h"
#include "checker.h"
#include "mode_context.h"

inline void StageDrawingEnd() { CheckStageEnd(); }
inline void DrawStages() {
    RunDepthSequence(mode.number);
    mode.position[0] = kUnknownPosition;  // where the module left window A
}
#endif

// Whether drawing a stage once for each of windows costs less than drawing
// it once with its moves: a drawing takes drawTicks (timer ticks), 16 moves
// sixteenMoves (0: not known, so no).
bool ClipPays(uint32_t windows, uint32_t moves, uint32_t drawTicks, uint32_t sixteenMoves);
