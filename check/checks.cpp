// The checks in report order: a mode's, then the BIOS's. A new check is a
// file of its own and a row here.
#include "check.h"

// clang-format off
const Check kModeChecks[] = {
    {{"mode-information"},            0,                               CheckModeInformation},
    {{"window-read-back"},            kNeedModeSet | kNeedPixels,      CheckWindowReadBack},
    {{"window-after-mode-set"},       kNeedReadBack,                   CheckWindowAfterModeSet},
    {{"window-b-read-back"},          kNeedReadBack | kNeedWindowB,    CheckWindowBReadBack},
    {{"windows-agree"},               kNeedReadBack | kNeedTwoWindows, CheckWindowsAgree},
    {{"window-function"},             kNeedReadBack | kNeedWindowFunction, CheckWindowFunction},
    {{"pixel-format"},                kNeedReadBack,                   CheckPixelFormat},
    {{"start-address"},               kNeedPixels,                     CheckStartAddress},
    {{"linear-read-back"},            kNeedPixels,                     CheckLinearReadBack},
    {{"linear-window-agree"},         kNeedLinear | kNeedReadBack,     CheckLinearWindowAgree},
    {{"linear-memory"},               kNeedLinear,                     CheckLinearMemory},
    {{"stage-1", "stage-2", "stage-3"}, kNeedReadBack | kNeedStages,   CheckStages},
    {{"linear-stage-1", "linear-stage-2", "linear-stage-3"}, kNeedReadBack | kNeedLinearAgree | kNeedStages,
     CheckLinearStages},
    {{"dac-width"},                   kNeedEightBits,                  CheckDacWidth},
    {{"palette"},                     kNeedEightBits,                  CheckPalette},
    {{"scan-line"},                   kNeedPixels,                     CheckScanLine},
    {{"interrupt-vectors"},           0,                               CheckInterruptVectors},
    {{"bios-data-area"},              0,                               CheckBiosDataArea},
    {{"registers"},                   0,                               CheckRegisters},
    {{"timer"},                       kNeedReadBack,                   ShowTimerFigures, true},
};
const Check kBiosChecks[] = {  // as many as kBiosCheckCount, or the declaration conflicts
    {{"controller-information"},      0,                               CheckControllerInformation},
    {{"mode-list"},                   kNeedVesa,                       CheckModeList},
    {{"protected-mode-table"},        kNeedVesa,                       CheckProtectedModeTable},
};
// clang-format on
const uint8_t kModeCheckCount = sizeof kModeChecks / sizeof kModeChecks[0];

// Tests the bits from root cause to consequence, so the order of the lines is the priority of the
// reasons. RunRow adds kNeedModeSet and kNeedPixels to missing where they are lacking, even if the
// row did not ask for them: window-b-read-back in a mode without pixels arrives with kNeedPixels,
// kNeedReadBack and kNeedWindowB set and gets the pixel reason.
const char* NeedText(uint16_t missing) {
    // The first need missing: without a VESA BIOS no mode was set either.
    if (missing & kNeedVesa) return "no VESA BIOS";
    if (missing & kNeedModeSet) return "the mode was not set";
    // The specific reason is read from the global mode, so the answer holds only for the mode
    // under check now.
    if (missing & kNeedPixels) return mode.noPixels ? mode.noPixels : "no pixels to read back";
    if (missing & kNeedReadBack) return "the window read-back failed";
    if (missing & kNeedWindowB) return "no window B both read and written";
    if (missing & kNeedTwoWindows) return "no window B";
    if (missing & kNeedWindowFunction) return "WinFuncPtr is null";
    if (missing & kNeedStages) return "DCTEST draws at 15, 16 and 24 bits through a writable window A";
    // The linear-stage row asks for kNeedLinearAgree but not kNeedLinear, so missing alone cannot
    // tell a buffer that failed from one that disagrees; mode.have can. If only the linear bits
    // are absent, missing is 0x200, the mask 0x300 matches and the linear buffer's own reason is
    // given.
    if (missing & (kNeedLinear | kNeedLinearAgree) && !(mode.have & kNeedLinear)) {
        return mode.noLinear ? mode.noLinear : "the linear read-back failed";
    }
    if (missing & kNeedLinearAgree) return "the buffer and the window disagree";
    if (missing & kNeedEightBits) return "not 8-bit packed pixels";
    // A need without a test above ends here, so a new one wants its line where its cause ranks.
    return "";
}

