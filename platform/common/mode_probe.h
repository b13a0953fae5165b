// The video BIOS's own account of its modes: VBE 00h, then VBE 01h for every
// mode in its list, one text line each, in the format of the mode tables in
// tests/data (which `dctest --modes` reads):
//   4F00 ax=004F sig=VESA ver=0300 cap=00000000 mem64k=64 oem="..."
//   modelist at 1000:15E2
//   M 0111 640x480 bpp16 mm6 attr00BB wa07 wb00 gran16 size64 segAA000 segB0000
//     wf00000000 bpsl1280 pl1 pages5 R5@11 G6@5 B5@0 X0@0 dc00 lfbFC000000 lbpsl1280
//     (one line)
//   CLOBBER 4F00: EAX.hi EBX.hi EDX.hi BP     (only where the BIOS changed one)
//   END rc=0
//   4F00 VBE2 ax=004F sig=VESA ver=0300 vendor="..." product="..." rev="..."
//     (or "... ver=0102 no strings: below VBE 2.0", "... no strings: no VESA answer")
// The last line is a second VBE 00h call, in VBE 2.0's form (RunVbe2Probe).
// Platform-free: the BIOS is reached through the call given.
#pragma once
#include <stdint.h>

#include "../registers.h"
#include "../vbe.h"

// Registers a VBE query must keep but a BIOS may change, as bits of a mask.
enum ProbeClobber : uint16_t {
    kClobberEaxHigh = 1 << 0,
    kClobberEbxHigh = 1 << 1,
    kClobberEcxHigh = 1 << 2,
    kClobberEdxHigh = 1 << 3,
    kClobberEsiHigh = 1 << 4,
    kClobberEdiHigh = 1 << 5,
    kClobberEbpHigh = 1 << 6,
    kClobberBx = 1 << 7,
    kClobberCx = 1 << 8,
    kClobberDx = 1 << 9,
    kClobberSi = 1 << 10,
    kClobberDi = 1 << 11,
    kClobberBp = 1 << 12,
    kClobberDs = 1 << 13,
    kClobberEs = 1 << 14,
};

// INT 10h with regs; returns the ProbeClobber bits of what the BIOS changed
// (0 where the platform cannot see the 32-bit registers).
typedef uint16_t (*ProbeCall)(Registers& regs);
// Receives one line, without its line end.
typedef void (*ProbeLineSink)(const char* line, uint16_t length);

const uint16_t kProbeLineRoom = 240;  // longer than any line the probe writes
const uint16_t kProbeMaxModes = 512;  // a list without its FFFFh end stops here
const uint16_t kProbeOemChars = 60;   // of the OEM string, the rest is cut
const uint16_t kProbeVbe2Chars = 56;  // of each VBE 2.0 string: all three fit a line

// Runs the whole probe. Returns 0 when the BIOS answered VBE 00h with "VESA"
// and 01h for every mode listed, 1 otherwise (the END line says the same).
uint16_t RunModeProbe(ProbeCall call, ProbeLineSink sink);

// VBE 00h asked again with "VBE2" at the start of a 512-byte block: one
// line with the vendor, product and product revision strings of a VBE 2.0
// BIOS. Apart from the table above, whose view stays VBE 1.x's: a BIOS may
// list its modes differently to a VBE 2.0 caller.
void RunVbe2Probe(ProbeCall call, ProbeLineSink sink);

// One "M" line for a mode whose 01h call succeeded; returns its length.
uint16_t FormatModeLine(uint16_t mode, const ModeInfoBlock& info, char* line);
// The "CLOBBER" line of a function; returns 0 (no line) for an empty mask.
uint16_t FormatClobberLine(uint16_t function, uint16_t clobbered, char* line);
