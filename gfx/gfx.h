// The direct-colour graphics module: draws into window A of a banked VESA
// mode. Rows come first, columns second; nothing is clipped, so every point
// given must lie inside the mode's frame buffer.
#pragma once
#include <stdint.h>

#include "../platform/far.h"

// The module's state, filled by GfxSetMode. All fields are 0 at load.
struct GfxState {
    uint16_t curWindow;      // window number window A shows
    uint16_t winSizeKb;      // WinSize
    uint16_t winShift;       // 16 - address bits inside one window
    uint16_t winMask;        // window size - 1
    uint16_t bankMask;       // 2^winShift - 1
    uint16_t winSegment;     // WinASegment
    uint16_t granularity;    // WinGranularity, KB
    uint16_t bytesPerLine;   // BytesPerScanLine
    uint16_t bytesPerPixel;
    uint16_t bitsPerPixel;
    uint16_t hiMask;         // high byte mask of the last 15/16-bit pixel
    uint16_t redShift;       // red's shift inside that high byte
};

extern GfxState gfxState;

// Sets the mode through the BIOS and loads gfxState from its mode information.
void GfxSetMode(uint16_t mode);

// False when the mode last set has no window the module can draw through
// (window A absent or not writable, WinSize 0 or not a power of two up to
// 64 KB, granularity 0 or not dividing it), or when the BIOS did not set it.
// Every drawing routine then stores nothing and moves no window.
bool GfxModeServed();
// Whether the BIOS answered the last mode set with 004Fh.
bool GfxModeSet();

#ifndef GFX_INLINE_PUT_PIXEL
void GfxPutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue);
#endif
// One byte at the first byte of the pixel (palette modes).
void GfxPutPixel8(uint16_t row, uint16_t col, uint16_t index);

// width and height as unsigned pixel counts; 0 (or negative as a signed
// number) draws nothing. A row's bytes may not exceed bytesPerLine. In 8-bit
// modes red is the palette index.
void GfxFillRect(uint16_t row, uint16_t col, uint16_t width, uint16_t height,
                 uint16_t red, uint16_t green, uint16_t blue);
// Bytes col0..col1 of one row set to index; col1 below col0 draws nothing.
void GfxSpan8(uint16_t row, uint16_t col0, uint16_t col1, uint16_t index);

// Both end points included. Row and column differences at most 16383.
void GfxLine(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1,
             uint16_t red, uint16_t green, uint16_t blue);
// The pixels of the same GfxLine that lie in rows 0..rows-1 and columns
// 0..cols-1; the others are neither stored nor addressed, so a line may end
// past the last line of video memory.
void GfxLineOnScreen(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1,
                     uint16_t rows, uint16_t cols, uint16_t red, uint16_t green, uint16_t blue);

// width bytes per row (not pixels, at most bytesPerLine), height rows; 0 or
// negative as a signed number copies nothing. Source rows sourcePitch apart,
// the whole block inside the source's segment.
void GfxBlit(FarPtr source, uint16_t sourcePitch, uint16_t row, uint16_t col,
             uint16_t width, uint16_t height);
// The same, leaving the frame buffer alone wherever a source byte is 0.
void GfxBlitMasked(FarPtr source, uint16_t sourcePitch, uint16_t row, uint16_t col,
                   uint16_t width, uint16_t height);

// Loads count DAC registers from first on from a table of red, green, blue bytes.
void GfxSetDacBlock(FarPtr table, uint16_t first, uint16_t count);
// Waits for a key through the keyboard BIOS; its character code, high byte 0.
uint16_t GfxReadKey();
void GfxNoOp();

// The virtual PC's build: GfxPutPixel inline for the common case, at the
// end of the module's internals it needs.
#ifdef GFX_INLINE_PUT_PIXEL
#include "internal.h"
#endif
