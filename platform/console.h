// Console, keyboard, timer, speaker and process services. All of them block
// until done.
#pragma once
#include <stdint.h>

// Writes text to standard output at once. "\n" ends the line.
void ConsolePrint(const char* text);
// The same for a text with one "%x", which shows value in lowercase
// hexadecimal without leading zeros.
void ConsolePrint(const char* text, uint16_t value);

// Reads a hexadecimal number from standard input as "%x" does (blanks and
// empty lines skipped, optional sign and 0x prefix); stores its low 16 bits
// and returns true. Without a digit value is left alone and it returns false.
// The rest of the reply line is discarded.
bool ConsoleReadHex(const char* format, uint16_t& value);

// Waits for one key press without echo and returns its character code. A
// two-code key (cursor, function) satisfies two calls: 0, then its scan code.
uint16_t WaitKey();

void DelayMs(uint16_t milliseconds);

// Timer channel 2 gets 1193181 / frequency and the speaker gate opens. 18 Hz
// or less leaves the speaker as it was.
void SpeakerOn(uint16_t frequency);
void SpeakerOff();

// The entry that each program supplies; the platform's start-up calls it
// and ends the process with status 0 when it returns.
void RunProgram();

// Writes out pending output and ends the process with the low 8 bits of status.
[[noreturn]] void ExitProgram(uint16_t status);
