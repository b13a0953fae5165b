// The block VBE 00h filled when asked as a VBE 1.x program asks, with the
// guard bytes after it: the mode list and the OEM string are read from it.
#pragma once
#include <stdint.h>

const uint16_t kControllerBytes = 512 + 16;
extern uint8_t controller[kControllerBytes];
