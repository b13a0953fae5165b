// The walk of the window read-backs: a signature (granule number and
// pattern) written through one window at the start and end of every granule
// of the page, each read back through another (or the same) after it stood
// elsewhere.
#pragma once
#include "../platform/common/text.h"
#include "mode_context.h"

// false with what went wrong in failure.
bool WalkGranules(WindowRef write, WindowRef read, Line& failure);

// The window's name in messages: "window A".
const char* WindowName(WindowRef window);
