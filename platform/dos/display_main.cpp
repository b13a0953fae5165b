// DISPLAY.COM's entry: the command line from the program segment prefix.
#include "../../display/display.h"
#include "../check_platform.h"
#include "../common/mode_words.h"
#include "../common/text.h"
#include "../console.h"
#include "../far.h"

void RunProgram() {
    // The tail: its length at 80h, the text from 81h on, ended by CR.
    static char tail[128];
    FarPtr self = FarAddress(tail, sizeof tail);
    uint8_t length = FarLoad8(self.segment, 0x80);
    if (length > 126) length = 126;
    for (uint8_t i = 0; i < length; ++i) tail[i] = char(FarLoad8(self.segment, uint16_t(0x81 + i)));
    static const char* words[64];
    uint16_t count = SplitWords(tail, length, words, 64);

    static DisplayOptions options;
    Line error;
    switch (ParseDisplayCommandLine(words, count, options, error)) {
        case DisplayCommand::kUsage:
            ConsolePrint(kDisplayUsage);
            ExitProgram(0);
        case DisplayCommand::kBad: {
            Line message;
            ErrorPrint(message.Add("DISPLAY: ").Add(error.Text()).Text());
            ExitProgram(kDisplayUnusable);
        }
        case DisplayCommand::kRun:
            break;
    }
    ExitProgram(uint16_t(RunDisplay(options)));
}
