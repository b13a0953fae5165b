// The GOP mode under check: its protocol, number, what QueryMode and
// Mode->Info say, and what the checks found out so far.
#pragma once
#include <stdint.h>

#include "finding.h"
#include "pixel_layout.h"
#include "uefi.h"

struct GopMode {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop;
    uint32_t number;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION queried;  // QueryMode's answer
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;     // Mode->Info after SetMode: what is drawn by
    PixelLayout layout;
    bool frameBuffer;   // the frame buffer may be written: its fields and format hold
    bool wholeBytes;    // the format's components are whole bytes
    Line noFrameBuffer; // why not
    uint32_t width, height;
    bool hold;          // a key wait after each stage drawn through the frame buffer
    const char* geometry;  // "640x480x32", for the hold's line
};

// The checks of a mode after SetMode, each filling its cases' findings;
// the case names come first.
extern const char* const kQueryModeCase;
void CheckQueryMode(GopMode& checked, Finding& f);
void CheckPixelFormat(GopMode& checked, Finding& f);
void CheckFrameBuffer(GopMode& checked, Finding& f);
// stage-1..3 through the frame buffer, video-to-blt-1..3 the same read by Blt.
void CheckFrameBufferStages(GopMode& checked, Finding stages[3], Finding videoToBlt[3]);
// buffer-to-video-1..3, then video-fill and video-to-video on its last picture.
// With hold, each stage stays on the screen until a key, said on a line
// "MODEh.CHECKN  INFO" (check "screen-" for the frame buffer's stages,
// "blt-screen-" for Blt's).
void CheckBltStages(GopMode& checked, Finding stages[3], Finding& videoFill, Finding& videoToVideo);
void HoldScreen(const GopMode& checked, const char* check, uint8_t stage);
