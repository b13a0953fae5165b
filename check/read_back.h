// Reading video memory back through the mode's windows, and DCCHECK's end of
// a drawing stage, which reads the visible page into the stage's CRC.
#pragma once
#include <stdint.h>

#include "checker.h"
#include "mode_context.h"

// count bytes of video memory from address on, through the read window.
void ReadFrame(uint32_t address, uint8_t* into, uint16_t count);

// n bytes at offset of window once it stands at position (moved there
// unless it already does); offset + n within the window.
void ReadAt(WindowRef window, uint16_t position, uint16_t offset, uint8_t* into, uint16_t n);
void WriteAt(WindowRef window, uint16_t position, uint16_t offset, const uint8_t* bytes, uint16_t n);

// Window A back where the graphics module believes it stands, after the
// checker moved it under the module's feet.
void GiveWindowBack();
