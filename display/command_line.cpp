#include "../platform/common/mode_words.h"
#include "../platform/common/text.h"
#include "display.h"

const char kDisplayUsage[] =
    "DISPLAY [MODE ...]\n"
    "Shows in each mode what only the screen can show: a known picture with the\n"
    "display start moved one line down and 8 pixels right (4F07) and, in 8-bit\n"
    "modes, with a palette loaded through 4F09 and one written through the DAC's\n"
    "ports. Each case prints a READY line and waits for a key, so that the screen\n"
    "can be taken and compared with the picture dctest display draws.\n"
    "\n"
    "  MODE   a mode number in hexadecimal (101 or 101h); without one, every\n"
    "         mode the BIOS lists\n"
    "  /?     this page\n"
    "\n"
    "Exit status: 0 every case shown or skipped, 1 a VBE call a case needs was\n"
    "refused, 2 bad usage or no VESA BIOS, 4 nothing shown. Ctrl-C or\n"
    "Ctrl-Break stops it with the start mode restored.\n";

DisplayCommand ParseDisplayCommandLine(const char* const words[], uint16_t count, DisplayOptions& options,
                                       Line& error) {
    for (uint16_t i = 0; i < count; ++i) {
        const char* word = words[i];
        if (word[0] == '/' || word[0] == '-') {
            const char* name = word + 1;
            if (SameText(name, "?") || SameText(name, "h") || SameText(name, "help")) return DisplayCommand::kUsage;
            error.Add("unknown option ").Add(word).Add(" (DISPLAY /? shows the usage)");
            return DisplayCommand::kBad;
        }
        if (!AddModeWord(word, options.modes, options.modeCount, DisplayOptions::kMaxModes, error)) {
            return DisplayCommand::kBad;
        }
    }
    return DisplayCommand::kRun;
}
