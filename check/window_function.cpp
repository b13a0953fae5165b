// window-function: where WinFuncPtr is not null, a far call to it moves a
// window (BX and DX as for VBE 05h) to where 05h moves it, checked by
// reading back, and keeps every register but AX and DX.
#include "../platform/check_platform.h"
#include "../platform/window.h"
#include "check.h"
#include "read_back.h"
#include "vbe_call.h"

namespace {

const uint8_t kPresent = 0x01, kReadable = 0x02, kWritable = 0x04;

// A mark for position p (and k, which of two marks), with the bits a card may drop clear.
void Mark(uint16_t p, uint8_t k, uint8_t out[4]) {
    out[0] = uint8_t('W' ^ (k << 1));
    out[1] = uint8_t(p & 0x7F);
    out[2] = uint8_t(0x40 | p >> 14);
    out[3] = uint8_t(p >> 7 & 0x7F);
}

bool Same(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]; }

}  // namespace

void CheckWindowFunction(Finding f[]) {
    const ModeInfoBlock& info = mode.info;
    uint16_t granules = uint16_t((mode.pageBytes + mode.granuleBytes - 1) / mode.granuleBytes);
    if (granules < 2) return f[0].Note("one granule: where it moves the window cannot be told");
    const uint8_t rights[2] = {info.WinAAttributes, info.WinBAttributes};
    const uint16_t targets[2] = {1, uint16_t(granules - 1)};
    uint8_t targetCount = granules > 2 ? 2 : 1;
    Line what;
    for (uint8_t w = 0; w < 2; ++w) {
        if (!(rights[w] & kPresent) || !(rights[w] & (kReadable | kWritable))) continue;
        WindowRef window = {w, w ? info.WinBSegment : info.WinASegment};
        for (uint8_t t = 0; t < targetCount; ++t) {
            uint16_t p = targets[t];
            uint8_t atZero[4], atP[4], got[4];
            Mark(0, 0, atZero);
            Mark(p, 1, atP);
            WriteAt(mode.write, 0, 0, atZero, 4);
            WriteAt(mode.write, p, 0, atP, 4);
            SetWindow(w, 0);
            bool unbalanced;
            if (!CallWindowFunction(info.WinFuncPtr, w, p, unbalanced)) {
                return f[0].Skip("this platform cannot call the window function");
            }
            if (unbalanced) {
                return f[0].Fail("the window function pops a word it never pushed: it returns to the wrong place");
            }
            if (rights[w] & kReadable) {
                FarRead(window.segment, 0, got, 4);
            } else {
                // Write-only: what it writes at p shows through the read window there.
                Mark(p, 0, atP);
                for (uint8_t i = 0; i < 4; ++i) WindowStore8(window.segment, i, atP[i]);
                mode.position[mode.read.number] = kUnknownPosition;
                ReadAt(mode.read, p, 0, got, 4);
            }
            if (Same(got, atP)) continue;
            what.Add("asked to move ").Add(w ? "window B" : "window A").Add(" to ").Decimal(p).Add(", it shows ");
            for (uint8_t i = 0; i < 4; ++i) what.Hex(got[i], 2);
            what.Add(Same(got, atZero) ? " (where it stood)" : "").Add(", not what 05h shows there");
            return f[0].Fail(what);
        }
    }
    what.Clear();
    if (AddChanged(kWindowFunctionCall, what.Add("the window function changed"))) f[0].Warn(what);
}
