#include "command_line.h"

#include "../platform/common/mode_words.h"

const char kCheckUsage[] =
    "DCCHECK [MODE ...] [/LOG FILE] [/PROBE FILE] [/Q]\n"
    "Checks a VESA BIOS unattended: its information, mode list and 0Ah table, and\n"
    "for every mode its information, the windows read back however they move, the\n"
    "linear buffer (in real mode only: no memory manager), pixel format, 06h-09h,\n"
    "the three test pictures by CRC-32, and that no VBE call touches the vectors\n"
    "or the BIOS data area. Timer figures are shown, not judged.\n"
    "\n"
    "  MODE         a mode number in hexadecimal (111 or 111h); without one,\n"
    "               every mode the BIOS lists\n"
    "  /LOG FILE    write every line to FILE as well\n"
    "  /PROBE FILE  write the BIOS's mode information to FILE\n"
    "  /Q           on screen only failures, warnings, unverified stages and\n"
    "               the first and last lines\n"
    "  /?           this page\n"
    "\n"
    "Exit status: 0 every checked mode passed, 1 a check failed, 2 bad usage,\n"
    "no VESA BIOS or a file not written, 3 a stage without reference (UNVERIFIED),\n"
    "4 no mode checked. Ctrl-C or Ctrl-Break stops it with the start mode restored.\n";

CommandLine ParseCommandLine(const char* const words[], uint16_t count, CheckOptions& options, Line& error) {
    for (uint16_t i = 0; i < count; ++i) {
        const char* word = words[i];
        if (word[0] == '/' || word[0] == '-') {
            const char* name = word + 1;
            if (SameText(name, "?") || SameText(name, "h") || SameText(name, "help")) return CommandLine::kUsage;
            if (SameText(name, "q")) {
                options.quiet = true;
                continue;
            }
            bool log = SameText(name, "log");
            if (log || SameText(name, "probe")) {
                if (i + 1 >= count) {
                    error.Add(word).Add(" needs a file name");
                    return CommandLine::kBad;
                }
                (log ? options.logPath : options.probePath) = words[++i];
                continue;
            }
            error.Add("unknown option ").Add(word).Add(" (DCCHECK /? shows the usage)");
            return CommandLine::kBad;
        }
        if (!AddModeWord(word, options.modes, options.modeCount, CheckOptions::kMaxModes, error)) {
            return CommandLine::kBad;
        }
    }
    return CommandLine::kRun;
}
