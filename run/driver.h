// The test run: its entry, the VBE calls whose status it tests, the tone
// signal, and the buffers they fill.
#pragma once
#include <stdint.h>

#include "../patterns/mode_info.h"
#include "../platform/console.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"

extern uint8_t svgaInfo[256];
extern Registers VbeRegs;

// Each returns only on success; on failure it prints its message and ends
// the program with status 1.
uint16_t ReturnCurrentVideoMode();
void GetSvgaInfo();
void ReturnSvgaMode(uint16_t mode);
void SetVgaMode(uint16_t mode);

// Eight rising tones, 440 to 3520 Hz, 100 ms each.
void ToneSignal();
// DCTEST's end of a stage: the tone signal, then a key wait.
void ToneAndKeyWait();
