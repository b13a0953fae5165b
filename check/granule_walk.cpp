#include "granule_walk.h"

#include "../platform/check_platform.h"
#include "read_back.h"
#include "signature.h"
#include "vbe_call.h"

namespace {

// A signature read where another was written names the granule it belongs to.
void AddWhose(Line& into, const uint8_t got[4]) {
    uint16_t g;
    uint8_t k;
    if (Whose(got, g, k) && k < 2) into.Add(" (granule ").Decimal(g).Add(k ? "'s end" : "'s start").Add(")");
}

// The end signature of each granule sits 4 bytes before its end, or the
// page's end in the last one.
uint16_t EndOffset(uint16_t g) {
    uint32_t start = uint32_t(g) * mode.granuleBytes;
    uint32_t end = start + mode.granuleBytes;
    if (end > mode.pageBytes) end = mode.pageBytes & ~1u;
    if (end < start + 8) end = start + 8;
    return uint16_t(end - 4 - start);
}

}  // namespace

const char* WindowName(WindowRef window) { return window.number ? "window B" : "window A"; }

bool WalkGranules(WindowRef write, WindowRef read, Line& failure) {
    uint16_t granules = uint16_t((mode.pageBytes + mode.granuleBytes - 1) / mode.granuleBytes);
    uint8_t sig[4], got[4];
    for (uint16_t g = 0; g < granules; ++g) {
        PollBreak();
        Signature(g, 0, sig);
        WriteAt(write, g, 0, sig, 4);
        Signature(g, 1, sig);
        WriteAt(write, g, EndOffset(g), sig, 4);
        uint16_t reported;
        if (!GetWindow(write.number, reported)) {
            failure.Add("05h BH=1 (get the position of ").Add(WindowName(write)).Add(") failed");
            return false;
        }
        if (reported != g) {
            failure.Add("05h BH=1 reports ").Add(WindowName(write)).Add(" at ").Decimal(reported).Add(" after ")
                .Decimal(g);
            return false;
        }
    }
    for (uint16_t g = 0; g < granules; ++g) {
        PollBreak();
        // Away first, so that a window that does not move shows.
        uint16_t away = uint16_t((g + granules / 2 + 1) % granules);
        ReadAt(read, away, 0, got, 1);
        for (uint8_t k = 0; k < 2; ++k) {
            Signature(g, k, sig);
            ReadAt(read, g, k ? EndOffset(g) : 0, got, 4);
            if (!SameBytes(sig, got, 4)) {
                failure.Add("granule ").Decimal(g).Add(k ? " end" : " start").Add(" reads back ");
                AddBytes(failure, got, 4);
                AddWhose(failure, got);
                AddBytes(failure.Add(", wrote "), sig, 4);
                if (write.number != read.number) failure.Add(" through ").Add(WindowName(write));
                return false;
            }
        }
        // Where the window spans more than one granule, the next granule's
        // start shows through this position as well.
        if (mode.granuleBytes < mode.windowBytes && g + 1u < granules) {
            Signature(uint16_t(g + 1), 0, sig);
            ReadAt(read, g, uint16_t(mode.granuleBytes), got, 4);
            if (!SameBytes(sig, got, 4)) {
                failure.Add("granule ").Decimal(g + 1).Add(" does not show at offset ").Decimal(mode.granuleBytes)
                    .Add(" of position ").Decimal(g);
                return false;
            }
        }
    }
    // A 24-bit pixel across the first window end, written as the module
    // writes it: two bytes before the end, the third after the move.
    if (mode.bitsPerPixel == 24 && mode.pageBytes > mode.windowBytes) {
        const uint8_t pixel[3] = {0x5A, 0xC3, 0x3C};
        uint16_t next = uint16_t(mode.windowBytes / mode.granuleBytes);
        WriteAt(write, 0, uint16_t(mode.windowBytes - 2), pixel, 2);
        WriteAt(write, next, 0, pixel + 2, 1);
        ReadAt(read, 0, uint16_t(mode.windowBytes - 2), got, 2);
        ReadAt(read, next, 0, got + 2, 1);
        if (!SameBytes(pixel, got, 3)) {
            AddBytes(failure.Add("a 24-bit pixel across the window end reads back "), got, 3);
            failure.Add(", wrote 5AC33C");
            return false;
        }
    }
    return true;
}
