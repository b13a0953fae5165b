// DCCHECK's drawing of DCTEST's three stages: the same bytes, with window A
// moved as few times as the stage's windows allow.
#pragma once

// Draws each stage of the mode's depth and reads it back (CheckStageEnd).
void DrawStages();
// DCCHECK's end of a stage within the test sequence.
void StageDrawingEnd();
