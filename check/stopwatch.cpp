#include "stopwatch.h"

#include "../platform/check_platform.h"

uint32_t LapTicks(uint32_t last, uint32_t now) {
    uint32_t within = uint16_t(now - last);  // by the timer's count alone
    // The whole periods the tick count saw beyond that, where there are two
    // or more: one may be a tick counted late at the last reading (the
    // count had wrapped, the BIOS had yet to see it), and none or fewer
    // where it lost ticks. A lap under a period is so counted right.
    uint32_t periods = now - last - within;
    if (int32_t(periods) > 0x10000) within += periods;
    return within;
}

void Stopwatch::Lap() {
    uint32_t now = TimerTicks();
    ticks += LapTicks(last, now);
    last = now;
}
