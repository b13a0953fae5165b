// GOPCHECK's run over the GOPs of uefiSystem's boot services.
#pragma once
#include <stdint.h>

#include "uefi.h"

// The digits a mode number takes at least in GOPCHECK's lines.
const uint16_t kModeDigits = 3;

struct Arguments {
    static const uint16_t kMaxModes = 64;
    uint32_t modes[kMaxModes];
    uint16_t modeCount = 0;  // 0: every mode
    bool hold = false;       // a key wait after each stage drawn through the frame buffer
    bool list = false;       // every mode's QueryMode answer as an INFO line, nothing checked
};

// The start marker, the cases, the end marker; the exit status: 0 every
// mode passed (or, with list, every mode listed), 1 a check failed, 2 no GOP to check or argumentsError (said
// as a case), 3 a stage without reference (UNVERIFIED), 4 nothing checked.
__attribute__((visibility("default"))) int RunGopCheck(const Arguments& arguments, const char* argumentsError);
// Ends the run at once with status, the END line said: a firmware call that
// never returned leaves no state to go on from (the EFI application's exit,
// or the host command's).
[[noreturn]] void EndRun(int status);
