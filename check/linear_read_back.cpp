// linear-read-back: where the mode has a linear frame buffer (VBE 2.0,
// ModeAttributes bit 7, PhysBasePtr), the mode set with bit 14 and a
// signature written at the start and end of every 64 KB of the page through
// the buffer, all read back after. A PhysBasePtr of 0 or in the first
// megabyte fails by name, and nothing is written there.
#include "../platform/check_platform.h"
#include "linear_buffer.h"

void CheckLinearReadBack(Finding f[]) {
    uint32_t base = mode.info.PhysBasePtr;
    Line what;
    if (bios.version < 0x0200 || !(mode.info.ModeAttributes & 0x80)) {
        mode.noLinear = "no linear buffer (ModeAttributes bit 7, VBE 2.0)";
        return f[0].Skip(mode.noLinear);
    }
    what.Add("PhysBasePtr ").Hex(base, 8).Add("h");
    if (base < 0x100000) return f[0].Fail(what.Add(" is in the first megabyte"));
    if (uint32_t(base + bios.memoryBytes) < base) return f[0].Fail(what.Add(" + the memory passes 4 GB"));
    mode.noLinear = LinearUnreachable();
    if (mode.noLinear) return f[0].Skip(mode.noLinear);
    if (WrittenAndRead(true, true, 0, f[0])) mode.have |= kNeedLinear;
    SetBankedAgain();
}
