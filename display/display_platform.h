// What DISPLAY needs of its platform besides the program's services and the
// self-check's (ErrorPrint, FarRead, PollBreak).
#pragma once
#include <stdint.h>

// The VGA DAC's ports: 3C7h (index to read), 3C8h (index to write) and 3C9h
// (red, green, blue in turn).
void DacPortOut(uint16_t port, uint8_t value);
uint8_t DacPortIn(uint16_t port);

// The screen shows case id, whose line is printed: the platform makes that
// known to whoever takes the screen (DOS commits a redirected output file,
// the virtual PC saves the picture) before the key wait.
void ScreenReady(const char* id);
