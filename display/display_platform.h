// What DISPLAY needs of its platform besides the program's services and the
// self-check's (ErrorPrint, FarRead, PollBreak, the DAC's ports).
#pragma once
#include <stdint.h>

// The screen shows case id, whose line is printed: the platform makes that
// known to whoever takes the screen (DOS commits a redirected output file,
// the virtual PC saves the picture) before the key wait.
void ScreenReady(const char* id);
