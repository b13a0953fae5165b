// DISPLAY: what only the screen shows. In each mode it draws a known picture,
// then moves the display start (4F07) or, at 8 bits, loads a palette through
// 4F09 or through the DAC's ports; each such case says on the console that
// the screen is ready and waits for a key, so that the screen can be taken
// and compared with the host build's picture of the same case.
//
// The lines, on the console (and COM1 from the boot disk):
//   DISPLAY BEGIN  free text
//   CASE-ID  RESULT  WxHxBPP  detail
//   DISPLAY END  N cases: R ready, F failed, S skipped
// CASE-ID is MODEh.display-start, MODEh.display-palette-vbe or
// MODEh.display-palette-ports; RESULT is READY (the screen shows the case
// and the program waits for a key), FAIL (a VBE call the case needs was
// refused) or SKIP (the BIOS does not offer it, or the mode cannot show it).
#pragma once
#include <stdint.h>

struct DisplayOptions {
    static const uint16_t kMaxModes = 64;
    uint16_t modes[kMaxModes];
    uint16_t modeCount = 0;  // 0: every VESA mode of the BIOS's list
};

// Exit statuses: every case shown or skipped, at least one shown; a case
// failed; bad usage or no VESA BIOS; nothing shown.
const int kDisplayShown = 0, kDisplayFailed = 1, kDisplayUnusable = 2, kDisplayNothing = 4;

extern const char kDisplayUsage[];

enum class DisplayCommand { kRun, kUsage, kBad };
class Line;
// DOS style: modes in hexadecimal, "/?" for the usage. kBad with a reason.
DisplayCommand ParseDisplayCommandLine(const char* const words[], uint16_t count, DisplayOptions& options,
                                       Line& error);

// The whole run; the start mode is back when it returns.
int RunDisplay(const DisplayOptions& options);
