// The run driver: from the saved start mode to its restore.
#include "driver.h"

#include "../platform/console.h"
#include "../platform/far.h"

uint8_t svgaInfo[256];

// Calls the video BIOS with VbeRegs; a status other than 004Fh ends the run.
static void CallVbe(const char* failure) {
    CallInterrupt(0x10, VbeRegs);
    if (VbeRegs.ax != kVbeOk) {
        ConsolePrint(failure);
        ExitProgram(1);
    }
}

static void PointEsDiAt(const void* buffer, uint16_t size) {
    FarPtr far = FarAddress(buffer, size);
    VbeRegs.es = far.segment;
    VbeRegs.di = far.offset;
}

uint16_t ReturnCurrentVideoMode() {
    VbeRegs.ax = kVbeGetMode;
    CallVbe("Return current video mode failed!\n");
    return VbeRegs.bx;
}

void GetSvgaInfo() {
    VbeRegs.ax = kVbeGetControllerInfo;
    PointEsDiAt(svgaInfo, sizeof svgaInfo);
    CallVbe("Current configuration does not support GetSvgaInfo .\n");
}

void ReturnSvgaMode(uint16_t mode) {
    VbeRegs.ax = kVbeGetModeInfo;
    VbeRegs.cx = mode;
    PointEsDiAt(&modeInfo, sizeof modeInfo);
    CallVbe("Current configuration does not support ReturnSvgaMode.\n");
}

void SetVgaMode(uint16_t mode) {
    VbeRegs.ax = kVbeSetMode;
    VbeRegs.bx = mode;
    CallInterrupt(0x10, VbeRegs);
    if (VbeRegs.ax != kVbeOk) {
        ConsolePrint("Configuration does not support VESA set VGA mode 0x%xh\n", mode);
        ExitProgram(1);
    }
}

void ToneSignal() {
    for (uint16_t frequency = 440; frequency <= 3520; frequency += 440) {
        SpeakerOn(frequency);
        DelayMs(100);
        SpeakerOff();
    }
}

void ToneAndKeyWait() {
    ToneSignal();
    WaitKey();
}
