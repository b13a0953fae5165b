/*
 * Follows the window position through a drawing and switches WindowClipDrop on for stores off the
 * shown position or before a set number of moves. The state sits in windowClip: Begin, Resume or
 * Route fills it, WindowClipMove updates it, and WindowClipEnd must follow to lift a drop still in
 * force. A watch instead gets called back from WindowClipTurn at widening intervals.
 */
#include "../window_clip.h"

#include "../window.h"

WindowClip windowClip;

namespace {

void Start(uint16_t shown, uint16_t position, bool unsettled, bool passing, uint32_t landFrom) {
    windowClip = WindowClip{true, false, unsettled, passing, false, shown, position, position, position, 0, landFrom,
                            0, 0, nullptr, nullptr};
    // A passing drawing drops by move count alone, whatever its position.
    windowClip.dropping = landFrom > 0 || (!passing && position != shown);
    windowClip.plain = !passing && !unsettled && landFrom == 0;
    WindowClipDrop(windowClip.dropping);
}

}  // namespace

void WindowClipBegin(uint16_t shown, uint16_t position, bool unsettled, uint32_t landFrom) {
    Start(shown, position, unsettled, false, landFrom);
}

void WindowClipResume(uint16_t position, uint32_t landFrom) { Start(position, position, false, true, landFrom); }

void WindowClipRoute(uint16_t position, void (*moved)(uint16_t position)) {
    Start(position, position, false, false, 0);
    // Start has just set plain, with which WindowClipMove would skip OtherMove and moved would
    // never be called.
    windowClip.plain = false;
    windowClip.moved = moved;
    moved(position);
}

void WindowClipWatch(void (*watch)(uint16_t position)) {
    windowClip = WindowClip{};
    windowClip.countdown = 1;
    windowClip.interval = 1;
    windowClip.watch = watch;
}

void WindowClipEnd() {
    if (windowClip.dropping) WindowClipDrop(false);
    windowClip.on = windowClip.dropping = false;
    windowClip.watch = nullptr;
    windowClip.moved = nullptr;
}

void WindowClipMake(uint16_t position) {
    WindowClip& c = windowClip;
    bool on = c.on;
    uint16_t countdown = c.countdown;
    void (*watch)(uint16_t) = c.watch;
    // Cleared during the call and restored with countdown, so that this move is not tracked as one
    // of the drawing's.
    c.on = false, c.watch = nullptr;
    WindowSetPosition(position);
    c.on = on, c.watch = watch, c.countdown = countdown;
}

bool WindowClipTurn(uint16_t position) {
    WindowClip& c = windowClip;
    if (!c.watch) return false;  // a count down past 0
    // Moves are added a whole interval at a time: 1, 16, 32, 64, 128, then 256 each give totals of
    // 1, 17, 49, 113, 241, 497.
    c.moves += c.interval;
    c.interval = c.interval < 16 ? 16 : c.interval < 256 ? uint16_t(c.interval * 2) : c.interval;
    c.countdown = c.interval;
    c.at = position;
    c.watch(position);
    return true;
}

namespace {

// A move while a drawing passes, stores before landFrom drop, window A is
// unsettled, or the moves are routed.
bool OtherMove(uint16_t position) {
    WindowClip& c = windowClip;
    // moves already includes this one: with landFrom 3, moves 1 and 2 drop and move 3 lands, where
    // a passing drawing gets false.
    bool landing = c.moves >= c.landFrom;
    if (c.passing && landing) {
        if (c.dropping) WindowClipDrop(c.dropping = false);
        return false;
    }
    if (c.moved) {
        c.moved(position);
        return true;
    }
    if (c.unsettled) {
        c.unsettled = false;
        WindowClipMake(c.shown);
    }
    // Once landed, later moves take the short path in WindowClipMove.
    c.plain = landing && !c.passing;
    bool drop = !landing || (!c.passing && position != c.shown);
    if (drop != c.dropping) WindowClipDrop(drop);
    c.dropping = drop;
    return true;
}

}  // namespace

bool WindowClipMove(uint16_t position) {
    WindowClip& c = windowClip;
    ++c.moves;
    c.at = position;
    if (position < c.lowest) c.lowest = position;
    if (position > c.highest) c.highest = position;
    if (!c.plain) return OtherMove(position);
    // The common case, at every move of a drawing of one window.
    bool drop = position != c.shown;
    if (drop != c.dropping) WindowClipDrop(c.dropping = drop);
    return true;
}
