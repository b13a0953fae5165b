// Blt buffers of a whole screen, and what GOPCHECK says of a Blt call.
#pragma once
#include "../common/text.h"
#include "uefi.h"

// width x height pixels from the pool, or null.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL* NewBltBuffer(uint32_t width, uint32_t height);
void FreeBltBuffer(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer);

// The whole screen into buffer through VideoToBltBuffer.
EFI_STATUS ReadScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, uint32_t width,
                      uint32_t height);

// "error 7" for EFI_DEVICE_ERROR, "warning 1", "status 0".
Line& AddStatus(Line& line, EFI_STATUS status);
