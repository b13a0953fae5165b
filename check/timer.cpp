// timer (INFO): window moves per second, and where the stages were drawn the
// full-screen fill and read-back speed, measured with timer channel 0 as the
// BIOS runs it. Shown, never judged.
#include "../gfx/gfx.h"
#include "../platform/check_platform.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"
#include "check.h"
#include "read_back.h"

namespace {

// Tenths of MB/s for kb moved in ticks: kb x 10 x kTimerHz / (ticks x 1024).
uint32_t TenthsOfMbPerSecond(uint32_t kb, uint32_t ticks) { return kb * 11652u / (ticks ? ticks : 1); }

}  // namespace

void ShowTimerFigures(Finding f[]) {
    f[0].verdict = Verdict::kInfo;
    // Unwatched: the figure is the BIOS's.
    const uint16_t kMoves = 1024;
    uint32_t start = TimerTicks();
    for (uint16_t i = 0; i < kMoves; ++i) {
        Registers r = {};
        r.ax = kVbeWindowControl, r.bx = mode.write.number, r.dx = uint16_t(i & 1);
        CallInterrupt(0x10, r);
    }
    uint32_t moveTicks = TimerTicks() - start;
    mode.position[mode.write.number] = 1;  // where the loop left it
    GiveWindowBack();
    Line& detail = f[0].detail;
    detail.Decimal(uint32_t(kMoves) * kTimerHz / (moveTicks ? moveTicks : 1)).Add(" window moves/s");
    if (mode.stages < 3) return;

    start = TimerTicks();
    GfxFillRect(0, 0, mode.width, mode.height, 0, 0, 0);
    uint32_t fillTicks = TimerTicks() - start;
    mode.position[0] = kUnknownPosition;
    uint32_t kb = uint32_t(mode.width) * mode.bytesPerPixel * mode.height / 1024;
    detail.Add(", fill ").Tenths(TenthsOfMbPerSecond(kb, fillTicks)).Add(" MB/s, read-back ")
        .Tenths(TenthsOfMbPerSecond(kb, mode.readTicks)).Add(" MB/s");
}
