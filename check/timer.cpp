// timer (INFO): window moves per second, and where the stages were drawn the
// full-screen fill and read-back speed, measured with timer channel 0 as the
// BIOS runs it. Shown, never judged.
#include "../gfx/gfx.h"
#include "../platform/check_platform.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"
#include "check.h"
#include "read_back.h"
#include "stopwatch.h"

namespace {

// Tenths of MB/s for kb moved in ticks: kb x 10 x kTimerHz / (ticks x 1024).
uint32_t TenthsOfMbPerSecond(uint32_t kb, uint32_t ticks) { return kb * 11652u / (ticks ? ticks : 1); }

}  // namespace

void ShowTimerFigures(Finding f[]) {
    f[0].verdict = Verdict::kInfo;
    // Unwatched: the figure is the BIOS's.
    const uint16_t kMoves = 1024;
    Stopwatch watch;
    watch.Start();
    for (uint16_t i = 0; i < kMoves; ++i) {
        Registers r = {};
        r.ax = kVbeWindowControl, r.bx = mode.write.number, r.dx = uint16_t(i & 1);
        CallInterrupt(0x10, r);
        if (i % 32 == 31) watch.Lap();  // 32 moves well inside the timer's period
    }
    uint32_t moveTicks = watch.ticks;
    mode.position[mode.write.number] = 1;  // where the loop left it
    GiveWindowBack();
    Line& detail = f[0].detail;
    detail.Decimal(uint32_t(kMoves) * kTimerHz / (moveTicks ? moveTicks : 1)).Add(" window moves/s");
    if (mode.stages < 3) return;

    // 16 rows at a time (at most 80 KB), a lap each.
    const uint16_t kRows = 16;
    watch.Start();
    for (uint16_t top = 0; top < mode.height; top = uint16_t(top + kRows)) {
        uint16_t left = uint16_t(mode.height - top);
        GfxFillRect(top, 0, mode.width, left < kRows ? left : kRows, 0, 0, 0);
        watch.Lap();
    }
    uint32_t fillTicks = watch.ticks;
    mode.position[0] = kUnknownPosition;
    uint32_t kb = uint32_t(mode.width) * mode.bytesPerPixel * mode.height / 1024;
    detail.Add(", fill ").Tenths(TenthsOfMbPerSecond(kb, fillTicks)).Add(" MB/s, read-back ")
        .Tenths(TenthsOfMbPerSecond(kb, mode.readTicks)).Add(" MB/s");
}
