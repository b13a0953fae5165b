// The stage checksums of a geometry the golden table lacks, computed where
// DCCHECK runs: the stages drawn by the same drawing code into memory of
// DCCHECK's own instead of video memory, band by band, and each band's
// visible bytes taken into the CRC the read-back computes.
#pragma once
#include <stdint.h>

#include "../platform/common/text.h"

// The three CRCs of the mode under check (its mode set, the module's state
// as GfxSetMode left it in start). false, with why saying what was
// missing, where no reference can be computed here.
struct GfxState;
bool ComputeReference(const GfxState& start, uint32_t crc[3], Line& why);

// DCCHECK's end of a stage in either drawing: the computed reference's
// bands, or the stages drawn into video memory (StageDrawingEnd).
void SelfCheckStageEnd();
// Whether the stages are being drawn into DCCHECK's own memory.
bool DrawingReference();
