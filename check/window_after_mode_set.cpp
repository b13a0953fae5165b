// window-after-mode-set: right after VBE 02h, before any move, 05h BH=1
// reports position 0 and the window shows the memory at offset 0, so that
// bytes written through it then are found at offset 0 once the window is
// moved there, and at no other granule's start. A BIOS whose window stands
// elsewhere until its first 05h fails here (and DCTEST's first stores land
// wrong, which the stages see where they fall in window 0).
#include "../platform/window.h"
#include "check.h"
#include "read_back.h"
#include "vbe_call.h"

namespace {

// Bits a card may drop are clear: bit 7 of odd bytes, bit 5 of even ones.
const uint8_t kMark[8] = {'D', 'C', 'C', 'H', 'E', 'C', 'K', 0x5A};

bool IsMark(const uint8_t* bytes) {
    for (uint8_t i = 0; i < 8; ++i) {
        if (bytes[i] != kMark[i]) return false;
    }
    return true;
}

const char* Name(uint8_t window) { return window ? "window B" : "window A"; }

}  // namespace

void CheckWindowAfterModeSet(Finding f[]) {
    Line what;
    // Keeping the memory (bit 15) spares clearing it; a BIOS that refuses
    // the bit gets the plain set.
    Registers r = CallVbe(kVbeSetMode, uint16_t(mode.number | kModeKeepMemory), 0, 0, NoBuffer(), kAx);
    if (r.ax != kVbeOk) r = CallVbe(kVbeSetMode, mode.number, 0, 0, NoBuffer(), kAx);
    if (r.ax != kVbeOk) return f[0].Fail(what.Add("VBE 02h returned AX=").Hex(r.ax, 4).Add("h"));
    mode.position[0] = mode.position[1] = kUnknownPosition;
    const WindowRef windows[2] = {mode.write, mode.read};
    for (uint8_t i = 0; i < 2; ++i) {
        if (i == 1 && mode.read.number == mode.write.number) break;
        uint16_t position;
        what.Clear();
        if (!GetWindow(windows[i].number, position)) {
            f[0].Fail(what.Add("05h BH=1 failed for ").Add(Name(windows[i].number)));
        } else if (position != 0) {
            f[0].Fail(what.Add("after VBE 02h, 05h BH=1 reports ").Add(Name(windows[i].number)).Add(" at ")
                          .Decimal(position));
        }
    }
    for (uint8_t i = 0; i < 8; ++i) WindowStore8(mode.write.segment, i, kMark[i]);
    uint8_t got[8];
    ReadAt(mode.read, 0, 0, got, 8);
    if (!IsMark(got)) {
        what.Clear();
        what.Add("8 bytes written right after VBE 02h are not at offset 0 (it reads ");
        for (uint8_t i = 0; i < 8; ++i) what.Hex(got[i], 2);
        f[0].Fail(what.Add(")"));
    }
    uint16_t granules = uint16_t((mode.pageBytes + mode.granuleBytes - 1) / mode.granuleBytes);
    for (uint16_t g = 1; g < granules; ++g) {
        ReadAt(mode.read, g, 0, got, 8);
        if (!IsMark(got)) continue;
        what.Clear();
        f[0].Fail(what.Add("they landed at granule ").Decimal(g).Add(" (offset ")
                      .Decimal(uint32_t(g) * mode.granuleBytes).Add(")"));
        break;
    }
}
