#include "../window_clip.h"

#include "../window.h"

WindowClip windowClip;

void WindowClipBegin(uint16_t shown, uint16_t position, bool unsettled) {
    windowClip = WindowClip{true, false, unsettled, shown, position, position, 0, nullptr};
    windowClip.dropping = position != shown;
    WindowClipDrop(windowClip.dropping);
}

void WindowClipEnd() {
    if (windowClip.dropping) WindowClipDrop(false);
    windowClip.on = windowClip.dropping = false;
}

void WindowClipMove(uint16_t position) {
    WindowClip& c = windowClip;
    ++c.moves;
    if (position < c.lowest) c.lowest = position;
    if (position > c.highest) c.highest = position;
    if (c.moved) return c.moved(position);
    if (c.unsettled) {
        c.unsettled = c.on = false;
        WindowSetPosition(c.shown);
        c.on = true;
    }
    bool drop = position != c.shown;
    if (drop != c.dropping) WindowClipDrop(drop);
    c.dropping = drop;
}
