// DCCHECK's drawing of DCTEST's three stages: the same bytes, with window A
// moved as few times as the stage's windows allow.
#pragma once
#include <stdint.h>

// Draws each stage of the mode's depth and reads it back (CheckStageEnd).
void DrawStages();
// DCCHECK's end of a stage within the test sequence.
void StageDrawingEnd();

// Whether drawing a stage once for each of windows costs less than drawing
// it once with its moves: a drawing takes drawTicks (timer ticks), 16 moves
// sixteenMoves (0: not known, so no).
bool ClipPays(uint32_t windows, uint32_t moves, uint32_t drawTicks, uint32_t sixteenMoves);
