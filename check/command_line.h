// DCCHECK's command line, DOS style: options start with "/" or "-", in any
// case; modes are hexadecimal, with or without a trailing "h".
//   DCCHECK [MODE ...] [/LOG FILE] [/PROBE FILE] [/Q] [/?]
#pragma once
#include <stdint.h>

#include "../platform/common/text.h"
#include "checker.h"

enum class CommandLine { kRun, kUsage, kBad };

extern const char kCheckUsage[];

// kBad with a one-line reason in error.
CommandLine ParseCommandLine(const char* const words[], uint16_t count, CheckOptions& options, Line& error);
