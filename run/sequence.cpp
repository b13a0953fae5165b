// The drawing stages for each direct-colour depth.
#include "../patterns/patterns.h"
#include "driver.h"

void RunDepthSequence(uint16_t /*modeNumber*/) {
    uint8_t level;
    if (modeInfo.BitsPerPixel == 15) {
        level = 31;
        RandomScatter(level);
    }
    if (modeInfo.BitsPerPixel == 16) {
        level = 31;
        RandomScatter(level);
    }
    if (modeInfo.BitsPerPixel == 24) {
        level = 255;
        RandomScatter(level);
    }
}
