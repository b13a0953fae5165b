// Setting a video mode by its number, VGA or VESA, as programs put back the
// mode they started in.
#pragma once
#include <stdint.h>

#include "registers.h"
#include "vbe.h"

inline void SetVideoMode(uint16_t mode) {
    Registers r = {};
    if (mode < 0x100) {
        r.ax = mode & 0xFF;  // BIOS: set video mode AL
    } else {
        r.ax = kVbeSetMode;
        r.bx = mode;
    }
    CallInterrupt(0x10, r);
}
