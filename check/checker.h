// DCCHECK: an unattended self-check of the VBE modes of 15, 16 and 24 bits
// per pixel. Per mode it checks the mode information, reads back a signature
// in every granule of the page, draws the three test stages and compares a
// CRC-32 of each with the known value, and shows timer figures.
#pragma once
#include <stdint.h>

struct CheckOptions {
    static const uint16_t kMaxModes = 64;
    uint16_t modes[kMaxModes];
    uint16_t modeCount = 0;         // 0: every mode of the BIOS's list
    const char* logPath = nullptr;  // every line goes there as well
    const char* probePath = nullptr;  // the BIOS's mode information, tests/data format
    bool quiet = false;             // console: failures, warnings and the summary only
};

// Exit statuses.
const int kCheckPassed = 0, kCheckFailed = 1, kCheckUnusable = 2;

// The whole check; the start mode is back when it returns.
int RunCheck(const CheckOptions& options);

// DCCHECK's end of a stage: the visible page read back into the stage's CRC.
void CheckStageEnd();
