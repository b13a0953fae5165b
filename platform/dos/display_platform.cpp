// DISPLAY's platform under DOS: its lines pushed out
// where standard output is a file, so that a reader of the file (a DOSBox
// run's OUT.TXT) sees each one while the program waits for its key.
#include "../../display/display_platform.h"
#include "dos.h"

void ScreenReady(const char*) {
    const uint16_t kStdout = 1;
    Registers regs = {};
    regs.ax = 0x4400;  // INT 21h 4400h: device information
    regs.bx = kStdout;
    DosCall(regs);
    if ((regs.flags & 1) || (regs.dx & 0x80)) return;  // a device (the console): written already
    // A seek by 0 from where the file stands makes DOSBox write out what it
    // holds back (its 68h does not); 68h commits the file on DOS.
    regs = Registers{};
    regs.ax = 0x4201;
    regs.bx = kStdout;
    DosCall(regs);
    regs = Registers{};
    regs.ax = 0x6800;
    regs.bx = kStdout;
    DosCall(regs);
}
