// The self-check's window clip. While it is on, a window move of the
// graphics module calls no BIOS, and its stores land only while the window
// the module believes shown is the one window A really shows; the others
// are dropped. A stage drawn so once for each window it touches leaves
// every byte as one drawing leaves it (each window's stores come in their
// own order), with one window move a window.
//
// It also passes a drawing through: the module's moves are made and its
// stores land, and a watch sees the moves go by and may cut the drawing
// short. The rest of such a drawing is drawn by drawings that drop every
// store made before the move it was cut at.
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
    bool passing;              // the module's moves are made (from move landFrom on)
    bool plain;                // none of those: window shown's stores land, the others drop
    uint16_t shown;            // the position window A shows (kNoWindowShown: none)
    uint16_t lowest, highest;  // the positions the module's window took
    uint16_t at;               // the module's window position
    uint32_t moves;            // the module's window moves since the clip began
    uint32_t landFrom;         // stores before the module's move of this number are dropped
    // Watching (the clip off): moves until the watch's turn (counted down
    // at every move, watched or not), and the moves between its turns. The
    // watch makes the first move and one every 16 to 256 moves after it, to
    // time them, and may end the drawing there.
    uint16_t countdown, interval;
    void (*watch)(uint16_t position);
    // Routing: decides at each move where the stores land, in place of
    // shown (DCCHECK's computed reference: windows landing in its own memory).
    void (*moved)(uint16_t position);
};
extern WindowClip windowClip;
const uint16_t kNoWindowShown = 0xFFFF;

// From now on with the module's window at position and window A at shown.
// unsettled: window A stands as the module believes, and the module's
// first move moves it to shown, where DCTEST's first move would have
// moved it (a BIOS that leaves it elsewhere after a mode set shows so).
void WindowClipBegin(uint16_t shown, uint16_t position, bool unsettled = false, uint32_t landFrom = 0);
// From now on the module's drawing passed through from position: its moves
// before move landFrom are not made and its stores before it dropped, and
// window A stands where move landFrom puts it (a drawing cut short at that
// move left it there).
void WindowClipResume(uint16_t position, uint32_t landFrom);
// From now on the module's drawing as without the clip, watched.
void WindowClipWatch(void (*watch)(uint16_t position));
// The module's moves since WindowClipWatch, as c stood.
inline uint32_t WindowClipWatchedMoves(const WindowClip& c) { return c.moves + c.interval - c.countdown; }
// From now on with the module's window at position and no BIOS call: moved
// (called at once, and at every move) says where the stores land.
void WindowClipRoute(uint16_t position, void (*moved)(uint16_t position));
void WindowClipEnd();
// The module's window moved to position (from WindowSetPosition): false
// where the caller is to make the move itself, as without the clip.
bool WindowClipMove(uint16_t position);
// The countdown's end (from WindowSetPosition): whether the watch made the move.
bool WindowClipTurn(uint16_t position);
// Window A moved to position through the BIOS, past the clip and the watch.
void WindowClipMake(uint16_t position);
// The platform's part: stores to the window shown dropped or not.
void WindowClipDrop(bool drop);
