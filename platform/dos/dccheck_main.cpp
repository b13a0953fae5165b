// DCCHECK.COM's entry: the command line from the program segment prefix.
#include "../../check/checker.h"
#include "../../check/command_line.h"
#include "../check_platform.h"
#include "../common/mode_words.h"
#include "../console.h"
#include "../far.h"
#include "dos.h"
#include "watchdog.h"

namespace {

// The command tail (its length at 80h, the text from 81h on, ended by CR)
// parsed into options, whose paths point into tail. The words stay on the
// stack, and off it before the run (noinline).
__attribute__((noinline)) CommandLine ReadCommandLine(char (&tail)[128], CheckOptions& options, Line& error) {
    uint16_t psp = ProgramSegmentPrefix();
    uint8_t length = FarLoad8(psp, 0x80);
    if (length > 126) length = 126;
    for (uint8_t i = 0; i < length; ++i) tail[i] = char(FarLoad8(psp, uint16_t(0x81 + i)));
    const char* words[64];
    uint16_t count = SplitWords(tail, length, words, 64);
    return ParseCommandLine(words, count, options, error);
}

}  // namespace

void RunProgram() {
    static char tail[128];
    static CheckOptions options;
    Line error;
    switch (ReadCommandLine(tail, options, error)) {
        case CommandLine::kUsage:
            ConsolePrint(kCheckUsage);
            ExitProgram(0);
        case CommandLine::kBad: {
            Line message;
            ErrorPrint(message.Add("DCCHECK: ").Add(error.Text()).Text());
            ExitProgram(kCheckUnusable);
        }
        case CommandLine::kRun:
            break;
    }
    InstallBiosWatchdog();
    ExitProgram(uint16_t(RunCheck(options)));
}
