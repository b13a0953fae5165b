// Reading video memory back through the mode's windows: a stage's checksum
// (the same CRC as PageCrc computes from memory, read a granule at a time),
// the checks' own reads and writes, and DCCHECK's end of a drawing stage.
#pragma once
#include <stdint.h>

#include "checker.h"
#include "mode_context.h"

// The visible page, or the rows from top on of it, as the read window shows it.
struct ReadBackPage {
    uint16_t width, height, bytesPerLine;
    uint8_t bitsPerPixel;
    uint32_t granuleBytes;  // not 0
    uint16_t segment;       // of the window read through, until show names another
    uint16_t top;           // the first row read
};

// Puts the read window at position (in granules); gives the segment that
// shows it.
typedef uint16_t (*ShowReadPosition)(uint16_t position);

// Shows each granule that holds visible bytes once, in order (none where
// position, the window's position, already is), and leaves position where
// the window ends. crc: the CRC to continue (0 to start).
uint32_t ReadBackCrc(const ReadBackPage& page, uint16_t& position, ShowReadPosition show, uint32_t crc = 0);

// n bytes at offset of window once it stands at position (moved there
// unless it already does); offset + n within the window.
void ReadAt(WindowRef window, uint16_t position, uint16_t offset, uint8_t* into, uint16_t n);
void WriteAt(WindowRef window, uint16_t position, uint16_t offset, const uint8_t* bytes, uint16_t n);

// Window A back where the graphics module believes it stands, after the
// checker moved it under the module's feet (or set the mode again: moved).
void GiveWindowBack(bool moved = false);
