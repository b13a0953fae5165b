// The test run: its entry, the VBE calls whose status it tests, the tone
// signal, and the buffers the drawing reads.
#pragma once
#include <stdint.h>

#include "../platform/registers.h"
#include "../platform/vbe.h"

extern Registers VbeRegs;
extern ModeInfoBlock modeInfo;  // filled once, by ReturnSvgaMode
extern uint8_t svgaInfo[256];

// The program's entry: one linear run; returns on a normal end.
void RunProgram();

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

// The drawing for 15, 16 and 24 bits per pixel; other depths draw nothing.
void RunDepthSequence(uint16_t modeNumber);
