// Timer ticks counted in laps. The timer's count alone tells the time
// within its period (55 ms); the BIOS's tick count tells the periods, but
// an emulator may lose its ticks (QEMU while VBE calls rebuild its memory
// map: a thousand window moves in 0.23 s read as 0.02 s), and sees a wrap
// of the count late. Laps shorter than a period are counted by the timer's
// count alone; one of two periods or more gets those the tick count saw
// (one of between one and two periods is taken for a short one).
#pragma once
#include <stdint.h>

#include "../platform/check_platform.h"

// The ticks of one lap between two TimerTicks() readings.
uint32_t LapTicks(uint32_t last, uint32_t now);

struct Stopwatch {
    uint32_t last;   // TimerTicks() at the last lap
    uint32_t ticks;  // since Start

    void Start() { last = TimerTicks(), ticks = 0; }
    void Lap();
};
