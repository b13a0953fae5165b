// window-read-back: the granule walk through the windows the mode gives for
// writing and reading (window A, or a write-only and a read-only window). It
// catches windows that do not move or move by another granularity, mirrored
// memory and writes that land past the window.
#include "check.h"
#include "granule_walk.h"

void CheckWindowReadBack(Finding f[]) {
    Line failure;
    if (!WalkGranules(mode.write, mode.read, failure)) return f[0].Fail(failure);
    mode.have |= kNeedReadBack;
    if (mode.write.number != mode.read.number) {
        Line how;
        f[0].Note(how.Add("written through ").Add(WindowName(mode.write)).Add(", read through ")
                      .Add(WindowName(mode.read)));
    } else if (mode.read.number == 1) {
        f[0].Note("through window B");
    }
}
