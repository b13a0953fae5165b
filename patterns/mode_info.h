// The mode the patterns draw in: its VBE mode information, filled by the
// program that set the mode (DCTEST from VBE 01h, DCCHECK from its check).
#pragma once

#include "../platform/vbe.h"

// Inline: defined where it is first used, whichever program links the patterns.
inline ModeInfoBlock modeInfo;
