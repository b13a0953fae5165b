// linear-window-agree: the linear buffer and the window show the same
// memory. Signatures at the start and end of every 64 KB of the page are
// written through the buffer, the mode set banked with bit 15 (memory kept)
// and read through the window; then the other way round.
#include "linear_buffer.h"

void CheckLinearWindowAgree(Finding f[]) {
    if (WrittenAndRead(true, false, 2, f[0]) && WrittenAndRead(false, true, 4, f[0])) mode.have |= kNeedLinearAgree;
    SetBankedAgain();
}
