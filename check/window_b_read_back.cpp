// window-b-read-back: the granule walk through window B alone, where the
// mode says it is readable and writable. A BIOS that claims a window B it
// does not have fails here.
#include "check.h"
#include "granule_walk.h"

void CheckWindowBReadBack(Finding f[]) {
    WindowRef b = {1, mode.info.WinBSegment};
    Line failure;
    if (!WalkGranules(b, b, failure)) f[0].Fail(failure);
}
