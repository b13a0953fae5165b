// stage-1, stage-2, stage-3: the three stages with the bytes DCTEST's drawing
// leaves (from a module that believes window A at 0, as DCTEST's does; see
// stage_drawing.cpp for the window moves), each read back into a CRC of its
// visible pixels and compared with the value the host build computed for
// that geometry (and number, where it counts), or where the build knows
// none, with the one computed here (computed_reference.h).
#include "../gfx/gfx.h"
#include "../patterns/mode_info.h"
#include "../patterns/patterns.h"
#include "check.h"
#include "computed_reference.h"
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

namespace {

// The golden table's reference, or one computed here; why: what was
// missing for the latter.
void FindReference(const GfxState& start, Line& why) {
    if (const GoldenCrcs* golden = FindGolden()) {
        for (uint8_t s = 0; s < 3; ++s) mode.referenceCrc[s] = golden->crc[s];
        mode.reference = Reference::kGolden;
    } else if (ComputeReference(start, mode.referenceCrc, why)) {
        mode.reference = Reference::kComputed;
    }
}

}  // namespace

void CheckStages(Finding f[]) {
    gfxState = GfxState{};
    GfxSetMode(mode.number);
    WatchStale();  // the module's own mode set
    GfxState start = gfxState;
    modeInfo = mode.info;
    mode.position[0] = mode.position[1] = kUnknownPosition;
    mode.stages = 0;
    mode.linearStages = 0;
    DrawStages();
    Line why;
    if (mode.stages >= 3) FindReference(start, why);
    for (uint8_t s = 0; s < 3; ++s) {
        Line what;
        if (s >= mode.stages) {
            f[s].Fail(what.Add("not drawn: ").Decimal(mode.stages).Add(" stages drawn, not 3"));
            continue;
        }
        what.Add("crc ").Hex(mode.stageCrc[s], 8);
        if (mode.reference == Reference::kNone) {
            f[s].Add(Verdict::kUnverified, what.Add(", no reference for this mode and size, ").Add(why.Text())
                                               .Add("; dctest check --verify LOG checks it").Text());
            continue;
        }
        if (mode.stageCrc[s] != mode.referenceCrc[s]) what.Add(", expected ").Hex(mode.referenceCrc[s], 8);
        if (mode.reference == Reference::kComputed) what.Add(", computed here");
        if (mode.stageCrc[s] == mode.referenceCrc[s]) {
            f[s].Note(what);
        } else {
            f[s].Fail(what);
        }
    }
    mode.firstStageRight = mode.stages > 0 && f[0].verdict != Verdict::kFail;
}
