// GFXCOUNT.COM: every drawing routine of the graphics module linked into one
// DOS program, for the instruction count to call one at a time (DCTEST.COM
// leaves out those the test sequence does not use). Run on its own it sets
// no mode, so each routine returns at once.
#include "../../gfx/gfx.h"
#include "../../platform/console.h"

void RunProgram() {
    FarPtr none = {0, 0};
    if (GfxModeServed()) GfxSetMode(0x111);  // never so at the start
    GfxPutPixel(0, 0, 0, 0, 0);
    GfxPutPixel8(0, 0, 0);
    GfxFillRect(0, 0, 0, 0, 0, 0, 0);
    GfxSpan8(0, 1, 0, 0);
    GfxLine(0, 0, 0, 0, 0, 0, 0);
    GfxLineOnScreen(0, 0, 0, 0, 0, 0, 0, 0, 0);
    GfxBlit(none, 0, 0, 0, 0, 0);
    GfxBlitMasked(none, 0, 0, 0, 0, 0);
}
