// The checks' VBE calls, each watched for what the BIOS must not touch: the
// registers the function does not return, the interrupt vector table
// (except the font pointers 1Fh and 43h) and the BIOS data area (except its
// video fields and what the timer tick and the keyboard change; its reserved
// bytes apart from the fields DOS and the BIOS define).
#pragma once
#include <stdint.h>

#include "../platform/common/text.h"
#include "../platform/far.h"
#include "../platform/registers.h"

enum : uint16_t { kAx = 1, kBx = 2, kCx = 4, kDx = 8, kBp = 16, kSi = 32, kDi = 64, kDs = 128, kEs = 256 };

// INT 10h with AX = ax; returned: the registers the function gives back,
// which are not watched. DS and ES:DI point at buffer.
Registers CallVbe(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, FarPtr buffer, uint16_t returned);
// A far call to the window function at pointer (WinFuncPtr) with BH = 0,
// BL = window and DX = position, watched as CallVbe watches; it may change
// AX and DX. false where the platform has nothing there to call.
// unbalanced: it popped a word it never pushed (and returned all the same).
bool CallWindowFunction(uint32_t pointer, uint8_t window, uint16_t position, bool& unbalanced);

// VBE 05h: BH = 0 moves the window (and notes where in mode.position), BH = 1 reports it.
bool SetWindow(uint8_t window, uint16_t position);
bool GetWindow(uint8_t window, uint16_t& position);

// A small buffer of the program's own, for calls that take none.
FarPtr NoBuffer();

// What the watch saw since ResetWatch, by call: VBE 00h to 0Ah, and the
// window function last.
const uint8_t kWatchedCalls = 12;
const uint8_t kWindowFunctionCall = 11;
struct Watch {
    uint16_t changed[kWatchedCalls];  // the k* bits of registers that came back changed
    uint8_t highHalves[kWatchedCalls];  // bits of CallVideoBiosWatchingHighHalves
    Line vectors, dataArea;           // each change once: "INT 6Dh by VBE 02h"
    bool dataAreaField;               // a change in dataArea is of a field, not only of reserved bytes
};
extern Watch watch;
// Clears what was seen and takes the tables as they stand.
void ResetWatch();
// Something else than a watched call ran (output, the module's own BIOS
// calls): the next call compares from the tables as they then stand.
void WatchStale();
// "VBE 02h" or "the window function".
void NameCall(uint8_t call, Line& into);
// Whether the watch saw call change a register; " BP EAX.hi" added to into.
bool AddChanged(uint8_t call, Line& into);
