#include "stopwatch.h"

#include "../platform/check_platform.h"

void Stopwatch::Start() {
    last = TimerTicks();
    ticks = 0;
}

uint32_t LapTicks(uint32_t last, uint32_t now) {
    uint32_t both = now - last;                                  // by the tick count and the timer's count
    uint32_t within = uint16_t(uint16_t(now) - uint16_t(last));  // by the timer's count alone
    // The whole periods the tick count saw beyond that, rounded, where there
    // are two or more: one may be a tick counted late at the last reading
    // (the count had wrapped, the BIOS had yet to see it), and none where it
    // lost ticks. A lap under a period is so counted right.
    uint32_t periods = (both - within + 0x8000u) & 0xFFFF0000u;
    if (int32_t(both) > int32_t(within) && periods > 0x10000u) within += periods;
    return within;
}

void Stopwatch::Lap() {
    uint32_t now = TimerTicks();
    ticks += LapTicks(last, now);
    last = now;
}
