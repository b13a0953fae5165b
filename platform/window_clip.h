// The self-check's window clip. While it is on, a window move of the
// graphics module calls no BIOS, and its stores land only while the window
// the module believes shown is the one window A really shows; the others
// are dropped. A stage drawn so once for each window it touches leaves
// every byte as one drawing leaves it (each window's stores come in their
// own order), with one window move a window.
#pragma once
#include <stdint.h>

// Whether the program's window stores serve the clip: always on the
// virtual PC; in DCCHECK.COM as it is built (DCTEST_WINDOW_CLIP 0 or 1).
#ifndef DCTEST_WINDOW_CLIP
#define DCTEST_WINDOW_CLIP 1
#endif

struct WindowClip {
    bool on;
    bool dropping;             // the module's window is not the one shown
    bool unsettled;            // window A stands where the BIOS left it until the module's first move
    uint16_t shown;            // the position window A shows (kNoWindowShown: none)
    uint16_t lowest, highest;  // the positions the module's window took
    uint32_t moves;            // the module's window moves since the clip began
    // Where set, it decides at each move where the stores land, in place of
    // shown (DCCHECK's computed reference: windows landing in its own memory).
    void (*moved)(uint16_t position);
};
extern WindowClip windowClip;
const uint16_t kNoWindowShown = 0xFFFF;

// From now on with the module's window at position and window A at shown.
// unsettled: window A stands as the module believes, and the module's
// first move moves it to shown, where DCTEST's first move would have
// moved it (a BIOS that leaves it elsewhere after a mode set shows so).
void WindowClipBegin(uint16_t shown, uint16_t position, bool unsettled = false);
void WindowClipEnd();
// The module's window moved to position (from WindowSetPosition).
void WindowClipMove(uint16_t position);
// The platform's part: stores to the window shown dropped or not.
void WindowClipDrop(bool drop);
