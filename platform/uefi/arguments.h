// GOPCHECK's command line: the GOP mode numbers (hexadecimal) in NAME.ARG
// beside the image NAME.EFI, as the boot loader reads DCCHECK's from
// NAME.ARG (none there, every mode); HOLD: a key wait after each stage
// drawn through the frame buffer, for a capture of the screen; LIST: the
// modes listed, none checked.
#pragma once
#include <stdint.h>

#include "../common/text.h"
#include "gopcheck.h"

// False, with the reason, where the file is there but not a mode list.
bool ReadArguments(EFI_HANDLE image, Arguments& arguments, Line& why);
