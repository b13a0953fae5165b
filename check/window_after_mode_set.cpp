// window-after-mode-set: right after VBE 02h, before any move, 05h BH=1
// reports position 0 and the window shows the memory at offset 0, so that
// bytes written through it then are found at offset 0 once the window is
// moved there, and at no other granule's start. Both forms of the set: a
// plain 02h, as DCTEST sets modes, and one with bit 15 (memory kept), after
// which a BIOS may put the window elsewhere than after the plain one; the
// detail names the form. A BIOS whose window stands elsewhere until its
// first 05h fails here (and DCTEST's first stores land wrong, which the
// stages see where they fall in window 0).
#include "../platform/window.h"
#include "check.h"
#include "read_back.h"
#include "vbe_call.h"

namespace {

// Bits a card may drop are clear: bit 7 of odd bytes, bit 5 of even ones.
// The last byte tells the forms' marks apart (memory is kept between them).
const uint8_t kMark[8] = {'D', 'C', 'C', 'H', 'E', 'C', 'K', 0x5A};

bool IsMark(const uint8_t* bytes, uint8_t form) {
    for (uint8_t i = 0; i < 7; ++i) {
        if (bytes[i] != kMark[i]) return false;
    }
    return bytes[7] == uint8_t(kMark[7] + form);
}

const char* Name(uint8_t window) { return window ? "window B" : "window A"; }

const char* const kForm[2] = {"plain 02h: ", "02h with bit 15: "};

// Where the form just set left the windows, by 05h and by the bytes written.
void CheckForm(uint8_t form, Finding& f) {
    Line what;
    mode.position[0] = mode.position[1] = kUnknownPosition;
    const WindowRef windows[2] = {mode.write, mode.read};
    for (uint8_t i = 0; i < 2; ++i) {
        if (i == 1 && mode.read.number == mode.write.number) break;
        uint16_t position;
        what.Clear();
        if (!GetWindow(windows[i].number, position)) {
            f.Fail(what.Add(kForm[form]).Add("05h BH=1 failed for ").Add(Name(windows[i].number)));
        } else if (position != 0) {
            f.Fail(what.Add(kForm[form]).Add("05h BH=1 says ").Add(Name(windows[i].number)).Add(" at ").Decimal(position));
        }
    }
    for (uint8_t i = 0; i < 8; ++i) WindowStore8(mode.write.segment, i, uint8_t(kMark[i] + (i == 7 ? form : 0)));
    uint8_t got[8];
    ReadAt(mode.read, 0, 0, got, 8);
    bool atZero = IsMark(got, form);
    uint16_t granules = uint16_t((mode.pageBytes + mode.granuleBytes - 1) / mode.granuleBytes), elsewhere = 0;
    uint8_t there[8];
    for (uint16_t g = 1; g < granules && elsewhere == 0; ++g) {
        ReadAt(mode.read, g, 0, there, 8);
        if (IsMark(there, form)) elsewhere = g;
    }
    what.Clear();
    what.Add(kForm[form]).Add("8 bytes written then ");
    if (elsewhere != 0) {
        what.Add(atZero ? "show at granule " : "landed at granule ").Decimal(elsewhere).Add(" (offset ")
            .Decimal(uint32_t(elsewhere) * mode.granuleBytes).Add(atZero ? ") as well" : ")");
        f.Fail(what);
    } else if (!atZero) {
        what.Add("are not at offset 0 (it reads ");
        for (uint8_t i = 0; i < 8; ++i) what.Hex(got[i], 2);
        f.Fail(what.Add(")"));
    }
}

}  // namespace

void CheckWindowAfterModeSet(Finding f[]) {
    Line what;
    Registers r = CallVbe(kVbeSetMode, mode.number, 0, 0, NoBuffer(), kAx);
    if (r.ax != kVbeOk) return f[0].Fail(what.Add(kForm[0]).Add("VBE 02h returned AX=").Hex(r.ax, 4).Add("h"));
    CheckForm(0, f[0]);
    // A BIOS that refuses the bit has the plain form only.
    r = CallVbe(kVbeSetMode, uint16_t(mode.number | kModeKeepMemory), 0, 0, NoBuffer(), kAx);
    if (r.ax == kVbeOk) CheckForm(1, f[0]);
}
