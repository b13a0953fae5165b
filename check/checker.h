// DCCHECK: an unattended self-check of a VESA BIOS's banked modes: the
// BIOS's own information, then for every graphics mode the checks of
// check.h (the mode information, the windows and how they move, the pixel
// format, the scan line and display start, the three test stages read back
// by CRC-32, what the BIOS must not touch), and timer figures.
#pragma once
#include <stdint.h>

struct CheckOptions {
    static const uint16_t kMaxModes = 64;
    uint16_t modes[kMaxModes];
    uint16_t modeCount = 0;         // 0: every mode of the BIOS's list
    const char* logPath = nullptr;  // every line goes there as well
    const char* probePath = nullptr;  // the BIOS's mode information, tests/data format
    bool quiet = false;             // console: the markers, failures, warnings and unverified stages only
};

// "0.1.0": the build's version, for the first line.
extern const char kCheckVersion[];

// Exit statuses: every mode checked passed; a check failed; bad usage, no
// VESA BIOS, or a file that could not be read or written; nothing failed
// but a stage had no reference checksum; no mode was checked at all.
const int kCheckPassed = 0, kCheckFailed = 1, kCheckUnusable = 2, kCheckUnverified = 3, kCheckNothing = 4;

// The whole check; the start mode is back when it returns.
int RunCheck(const CheckOptions& options);

// DCCHECK's end of a stage: the visible page read back into the stage's CRC
// (read_back.cpp).
void CheckStageEnd();
