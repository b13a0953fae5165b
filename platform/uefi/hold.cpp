// HOLD: a stage stays on the screen until a key comes, for a capture of it.
#include "gop_mode.h"
#include "gopcheck.h"
#include "output.h"

void HoldScreen(const GopMode& checked, const char* check, uint8_t stage) {
    Line line;
    line.Hex(checked.number, kModeDigits).Add("h.").Add(check).Decimal(stage + 1u).Add("  INFO  ")
        .Add(checked.geometry).Add("  on the screen until a key");
    OutputLine(line);
    EFI_SIMPLE_TEXT_IN_PROTOCOL* in = uefiSystem->ConIn;
    EFI_INPUT_KEY key;
    while (in->ReadKeyStroke(in, &key) == EFI_SUCCESS) {}  // keys typed before
    UINTN which = 0;
    Boot()->WaitForEvent(1, &in->WaitForKey, &which);
    in->ReadKeyStroke(in, &key);
}
