#include "command_line.h"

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

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

uint16_t SplitWords(char* text, uint16_t length, const char* words[], uint16_t room) {
    uint16_t count = 0;
    uint16_t i = 0;
    while (i < length) {
        while (i < length && IsBlank(text[i])) text[i++] = '\0';
        if (i >= length) break;
        if (count < room) words[count++] = text + i;
        while (i < length && !IsBlank(text[i])) ++i;
        if (i < length) text[i++] = '\0';
    }
    return count;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseModeWord(const char* word, uint16_t& mode) {
    if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word += 2;
    uint32_t value = 0;
    uint16_t digits = 0;
    for (; HexDigit(*word) >= 0; ++word, ++digits) value = value * 16 + uint32_t(HexDigit(*word));
    if ((*word == 'h' || *word == 'H')) ++word;
    if (digits == 0 || digits > 4 || *word != '\0') return false;
    mode = uint16_t(value);
    return true;
}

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
