// stage-1, stage-2, stage-3: the three stages with the bytes DCTEST's drawing
// leaves (from a module that believes window A at 0, as DCTEST's does; see
// stage_drawing.cpp for the window moves), each read back into a CRC of its
// visible pixels and compared with the value the host build computed for
// that geometry (and number, where it counts).
#include "../gfx/gfx.h"
#include "../patterns/mode_info.h"
#include "../patterns/patterns.h"
#include "check.h"
#include "golden.h"
#include "stage_drawing.h"
#include "vbe_call.h"

const GoldenCrcs* FindGolden() {
    for (uint16_t i = 0; i < kGoldenCrcCount; ++i) {
        const GoldenCrcs& g = kGoldenCrcs[i];
        if (g.mode == GoldenKey(mode.number) && g.width == mode.width && g.height == mode.height &&
            g.bitsPerPixel == mode.bitsPerPixel) {
            return &g;
        }
    }
    return nullptr;
}

void CheckStages(Finding f[]) {
    gfxState = GfxState{};
    GfxSetMode(mode.number);
    WatchStale();  // the module's own mode set
    modeInfo = mode.info;
    mode.position[0] = mode.position[1] = kUnknownPosition;
    mode.stages = 0;
    mode.linearStages = 0;
    DrawStages();
    const GoldenCrcs* golden = FindGolden();
    for (uint8_t s = 0; s < 3; ++s) {
        Line what;
        if (s >= mode.stages) {
            f[s].Fail(what.Add("not drawn: ").Decimal(mode.stages).Add(" stages drawn, not 3"));
            continue;
        }
        what.Add("crc ").Hex(mode.stageCrc[s], 8);
        if (golden == nullptr) {
            f[s].Add(Verdict::kUnverified,
                     what.Add(", no reference for this mode and size; dctest check --verify LOG checks it").Text());
        } else if (mode.stageCrc[s] == golden->crc[s]) {
            f[s].Note(what);
        } else {
            f[s].Fail(what.Add(", expected ").Hex(golden->crc[s], 8));
        }
    }
    mode.firstStageRight = mode.stages > 0 && f[0].verdict != Verdict::kFail;
}
