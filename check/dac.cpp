#include "dac.h"

#include "../platform/check_platform.h"
#include "../platform/vbe.h"
#include "vbe_call.h"

Registers DacFormat(uint8_t subfunction, uint8_t bits) {
    return CallVbe(kVbeDacFormat, uint16_t(bits << 8 | subfunction), 0, 0, NoBuffer(), kAx | kBx);
}

void DacRead(uint8_t first, uint8_t* rgb, uint16_t entries) {
    DacPortOut(kDacReadIndex, first);
    for (uint16_t i = 0; i < entries * 3; ++i) rgb[i] = DacPortIn(kDacData);
}

void DacWrite(uint8_t first, const uint8_t* rgb, uint16_t entries) {
    DacPortOut(kDacWriteIndex, first);
    for (uint16_t i = 0; i < entries * 3; ++i) DacPortOut(kDacData, rgb[i]);
}
