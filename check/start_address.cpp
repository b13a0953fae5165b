// start-address (VBE 07h): set and get agree at the top, one line down,
// one pixel right and the last whole page, and with BL=80h (at the vertical
// retrace) where the BIOS has it. Whether the screen moved cannot be seen by
// reading memory back.
#include "check.h"
#include "vbe_call.h"

namespace {

struct Start {
    uint16_t x, y;
    const char* where;
};

// false when set or get failed or disagreed, said in f; a set that is
// optional and not served is only noted.
bool RoundTrip(const Start& s, uint8_t setting, bool optional, Finding& f) {
    Line what;
    Registers r = CallVbe(kVbeDisplayStart, setting, s.x, s.y, NoBuffer(), kAx);
    if (r.ax != kVbeOk) {
        what.Add("07h BL=").Hex(setting, 2).Add("h at ").Add(s.where).Add(" returned AX=").Hex(r.ax, 4).Add("h");
        if (optional) {
            f.Note(what);
            return true;
        }
        f.Fail(what);
        return false;
    }
    Registers g = CallVbe(kVbeDisplayStart, 0x0001, 0, 0, NoBuffer(), kAx | kBx | kCx | kDx);
    if (g.ax != kVbeOk) {
        f.Fail(what.Add("07h BL=01h (get) returned AX=").Hex(g.ax, 4).Add("h"));
        return false;
    }
    if (g.cx == s.x && g.dx == s.y) return true;
    what.Add("07h set ").Decimal(s.x).Add(",").Decimal(s.y).Add(" (").Add(s.where).Add("), get gives ")
        .Decimal(g.cx).Add(",").Decimal(g.dx);
    // A card may start a line only at some pixels, and say where it did.
    if (g.dx == s.y && g.cx < s.x) {
        f.Warn(what.Add(": aligned by the card"));
        return true;
    }
    f.Fail(what);
    return false;
}

}  // namespace

void CheckStartAddress(Finding f[]) {
    if (bios.version < 0x0101) return f[0].Skip("VBE 1.0 has no function 07h");
    uint32_t lines = mode.bytesPerLine ? bios.memoryBytes / mode.bytesPerLine : 0;
    if (mode.info.MemoryModel == 3 && mode.info.NumberOfPlanes > 1) lines /= mode.info.NumberOfPlanes;
    if (lines > 0xFFFF) lines = 0xFFFF;
    const Start starts[] = {{0, 0, "the top"}, {0, 1, "one line down"}, {1, 0, "one pixel right"},
                            {0, uint16_t(lines > mode.height ? lines - mode.height : 0), "the last whole page"}};
    for (const Start& s : starts) {
        if (s.where == starts[3].where && s.y <= 1) continue;  // no page below the first
        if (!RoundTrip(s, 0x00, false, f[0])) break;
    }
    if (bios.version >= 0x0200 && f[0].verdict != Verdict::kFail) {
        const Start retrace = {0, 2, "two lines down, at the retrace"};
        RoundTrip(retrace, 0x80, true, f[0]);
    }
    CallVbe(kVbeDisplayStart, 0x0000, 0, 0, NoBuffer(), kAx);
}
