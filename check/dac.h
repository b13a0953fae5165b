// What the DAC checks share: VBE 08h, and entries through the DAC's ports.
#pragma once
#include <stdint.h>

#include "../platform/registers.h"

// VBE 08h: subfunction 00h sets bits (BH), 01h gets the width; BH comes back.
Registers DacFormat(uint8_t subfunction, uint8_t bits = 0);
// entries entries from first on, red, green and blue each, through the ports.
void DacRead(uint8_t first, uint8_t* rgb, uint16_t entries);
void DacWrite(uint8_t first, const uint8_t* rgb, uint16_t entries);
