// DCTEST's entry: the console dialogue, the mode switch, the drawing and the
// restore of the start mode.
#include "../gfx/gfx.h"
#include "../patterns/patterns.h"
#include "../platform/console.h"
#include "driver.h"

// The registers of the driver's VBE calls; defined in this unit, after the
// buffers (svgaInfo, modeInfo), so that DCTEST.COM keeps its layout.
Registers VbeRegs;

void RunProgram() {
    uint16_t savedMode = ReturnCurrentVideoMode();

    ConsolePrint("Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>\n");
    uint16_t modeNumber = 0;
    if (!ConsoleReadHex("%x", modeNumber)) {
        // Nothing to test without a number; stop before the display is touched.
        ConsolePrint("No hexadecimal mode number was given.\n");
        ExitProgram(1);
    }
    ConsolePrint("At the tone. . .");
    DelayMs(1000);
    ToneSignal();
    ConsolePrint(" the present routine is finished. \n");
    ConsolePrint("Hit any key (which one is that) to continue.\n");
    WaitKey();

    GfxSetMode(modeNumber);
    GetSvgaInfo();
    ReturnSvgaMode(modeNumber);

    if (int8_t(modeInfo.BitsPerPixel) < 15) {
        SetVgaMode(savedMode);
        ConsolePrint(" Sorry, This program does not use 4 or 8 bit per pixel modes.\n");
        ExitProgram(1);
    }
    if (!GfxModeSet()) {
        SetVgaMode(savedMode);
        ConsolePrint("The BIOS did not set VESA mode 0x%xh.\n", modeNumber);
        ExitProgram(1);
    }
    if (!GfxModeServed()) {
        SetVgaMode(savedMode);
        ConsolePrint("This mode has no window A that the program can draw through.\n");
        ExitProgram(1);
    }

    RunDepthSequence(modeNumber);
    SetVgaMode(savedMode);
}
