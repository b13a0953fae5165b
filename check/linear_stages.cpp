// linear-stage-1, -2, -3: each stage, drawn through the window, read back
// through the linear buffer (the mode set again with bits 14 and 15 for
// that, and back) into the CRC the window's read-back computes, which must
// be the reference too (the golden table's or the one computed here).
#include "check.h"

void CheckLinearStages(Finding f[]) {
    bool known = mode.reference != Reference::kNone;
    for (uint8_t s = 0; s < 3; ++s) {
        Line what;
        if (s >= mode.linearStages) {
            f[s].Fail("not read back");
            continue;
        }
        uint32_t crc = mode.linearCrc[s];
        what.Add("crc ").Hex(crc, 8);
        uint32_t want = known ? mode.referenceCrc[s] : mode.stageCrc[s];
        if (crc != want) what.Add(known ? ", expected " : ", through the window ").Hex(want, 8);
        if (mode.reference == Reference::kComputed) what.Add(", computed here");
        if (crc != want) {
            f[s].Fail(what);
        } else if (!known) {
            f[s].Add(Verdict::kUnverified, what.Add(", as through the window; no reference").Text());
        } else {
            f[s].Note(what);
        }
    }
}
