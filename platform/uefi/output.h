// GOPCHECK's lines: at once to the serial console (QEMU's debug port where
// there is one, else the first serial I/O protocol), without the escape
// sequences of the firmware's terminal; to ConOut only when the checks are
// over, so that no text lands on a screen under check.
#pragma once
#include "../common/text.h"

void OutputOpen();
void OutputLine(const Line& line);
// ConOut gets every line so far.
void OutputFlushScreen();
