// DCCHECK's command line, DOS style: options start with "/" or "-", in any
// case; modes are hexadecimal, with or without a trailing "h".
//   DCCHECK [MODE ...] [/LOG FILE] [/PROBE FILE] [/Q] [/?]
#pragma once
#include <stdint.h>

#include "checker.h"
#include "text.h"

enum class CommandLine { kRun, kUsage, kBad };

extern const char kCheckUsage[];

// Splits text[0..length) at blanks and tabs, in place; returns the count.
uint16_t SplitWords(char* text, uint16_t length, const char* words[], uint16_t room);

// kBad with a one-line reason in error.
CommandLine ParseCommandLine(const char* const words[], uint16_t count, CheckOptions& options, Line& error);

// "111", "111h", "0x111": false for anything else or more than 4 digits.
bool ParseModeWord(const char* word, uint16_t& mode);
