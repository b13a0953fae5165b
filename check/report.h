// DCCHECK's lines, to the console and the log alike, in the grammar of its
// line protocol: the start marker, case lines "111h.stage-1  PASS  640x480x16
// crc ...", information lines (INFO), the end marker.
#pragma once
#include "../platform/common/text.h"
#include "check.h"
#include "checker.h"

// Creates the log and the probe file if asked for; false (said on standard
// error) when one cannot be created.
bool OpenFiles(const CheckOptions& options);
// false (said) when a write to either did not reach its file.
bool CloseFiles(const CheckOptions& options);

// The start and end markers: always shown.
void EmitMarker(const Line& line);
// A case of the mode under check (its number and geometry from mode) or of
// the BIOS; /Q shows only FAIL, WARN and UNVERIFIED.
void EmitModeCase(const char* check, const Finding& finding);
void EmitBiosCase(const char* check, const Finding& finding);

// From the first mode set on, the console's lines are kept off the screen
// (the BIOS's teletype costs 20 ms to more than a second a line in a
// graphics mode); once the start mode is back, the screen gets how many
// there were of each result.
#if !defined(DCTEST_HOLD_SCREEN) || DCTEST_HOLD_SCREEN
void HoldScreen();
void ReleaseScreen();
#else  // DCCHECK.COM built without: no room to spare for calls that do nothing
inline void HoldScreen() {}
inline void ReleaseScreen() {}
#endif
