// The virtual PC in an SDL window: its screen, its keyboard and its speaker.
// The program runs on a thread of its own; the window and its events live on
// the main thread.
#pragma once

#include <string>

#include "virtual_pc/virtual_pc.h"

// Whether a window can be opened; false with SDL's reason.
bool OpenDisplay(std::string& why);

// Runs program in the window until it ends, and returns the status to end
// the process with: the program's own, or 1 when the window was closed. Needs
// OpenDisplay first; on return SDL is closed again. -1, with SDL's reason in
// why, when no window could be opened and the program has not run.
int RunInWindow(VirtualPc& pc, void (*program)(), std::string& why);

// The largest whole factor, at least 1, by which a screen of width x height
// fits into a desktop area of desktopWidth x desktopHeight.
int WindowScale(int width, int height, int desktopWidth, int desktopHeight);

// "dctest - 640x480, 16 bits per pixel (mode 111h)", or "dctest - 80x25 text"
// without a graphics mode.
std::string WindowTitle(const VideoMode* mode);
