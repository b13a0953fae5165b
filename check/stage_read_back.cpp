// DCCHECK's end of a drawing stage: the page read back through the window
// into its CRC, and through the linear buffer as well where it applies.
#include "../platform/check_platform.h"
#include "checker.h"
#include "linear_buffer.h"
#include "read_back.h"
#include "stopwatch.h"
#include "vbe_call.h"

namespace {

// The read-back's time, a lap at each granule.
Stopwatch readWatch;

uint16_t MoveReadWindow(uint16_t position) {
    readWatch.Lap();
    SetWindow(mode.read.number, position);
    return mode.read.segment;
}

// The CRC of count rows of the visible page from top on, continued from crc.
uint32_t RowsCrc(uint16_t top, uint16_t count, uint32_t crc) {
    ReadBackPage page = {mode.width, count, mode.bytesPerLine, mode.bitsPerPixel, mode.granuleBytes,
                         mode.read.segment, top};
    return ReadBackCrc(page, mode.position[mode.read.number], MoveReadWindow, crc);
}

}  // namespace

void CheckStageEnd() {
    PollBreak();
    readWatch.Start();
    // In two parts, for the CRC of the top rows on the way.
    uint32_t upper = RowsCrc(0, TopRows(), 0);
    uint32_t crc = mode.topOnly ? upper : RowsCrc(TopRows(), uint16_t(mode.height - TopRows()), upper);
    readWatch.Lap();
    mode.readTicks = readWatch.ticks;
    // Through the linear buffer as well, where it showed the window's
    // memory; after a mode set refused here, no further stage.
    bool linear = !mode.topOnly && (mode.have & kNeedLinearAgree) && mode.linearStages == mode.stages &&
                  mode.stages < 3;
    if (linear) {
        Finding said;  // a mode set refused here shows as a stage not read
        if (SetModeWith(kModeLinear | kModeKeepMemory, said)) mode.linearCrc[mode.linearStages++] = LinearPageCrc();
        SetBankedAgain();
    }
    GiveWindowBack(linear);
    if (mode.stages < 3) mode.stageCrc[mode.stages] = crc, mode.topCrc[mode.stages] = upper;
    ++mode.stages;
}
