// SetMode bounded in time. A firmware's SetMode runs at the caller's TPL
// (TPL_APPLICATION), so a timer event's notification function at
// TPL_CALLBACK still runs when SetMode spins: it calls onHang, which says
// so and ends the run, the firmware's state being unknown after a hang.
// A SetMode that spins at a raised TPL is beyond any event's reach.
#pragma once
#include <stdint.h>

#include "uefi.h"

const uint32_t kSetModeSeconds = 5;

using HangHandler = void (*)(void* context);
// Without a timer event (CreateEvent or SetTimer failing), SetMode unbounded.
EFI_STATUS BoundedSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t mode, HangHandler onHang, void* context);
