// What the self-check and DISPLAY need of their platform besides the
// program's services.
#pragma once
#include <stdint.h>

#include "far.h"
#include "registers.h"

// A free-running count of the PC timer's input clock (1193182 Hz), wrapping.
const uint32_t kTimerHz = 1193182;
uint32_t TimerTicks();

// One line of an error message, on standard error ("\n" added).
void ErrorPrint(const char* line);

// A file created (or emptied) for writing; text written to it has "\n" as
// its platform's line end. false: it cannot be created. Close says whether
// every write since the open reached the file (a full disk says no).
bool OutputFileOpen(uint8_t slot, const char* path);
void OutputFileWrite(uint8_t slot, const char* text);
bool OutputFileClose(uint8_t slot);
enum : uint8_t { kLogFile = 0, kProbeFile = 1 };

// count bytes from segment:offset of real-mode memory (window memory
// included) into the program's own buffer.
void FarRead(uint16_t segment, uint16_t offset, uint8_t* into, uint16_t count);

// Whether count bytes at segment:offset differ from bytes; at: the first
// that does.
bool FarDiffer(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint16_t count, uint16_t& at);

// Whether [at, at + count) touches the program's own memory (code, data,
// stack), where no BIOS's table belongs.
bool InProgramMemory(FarPtr at, uint16_t count);

// Crc32Masked of bytes of the program's own, as fast as the platform
// computes it; the bytes are scratch, which it may change.
uint32_t PlatformCrc32(uint32_t crc, uint8_t* bytes, uint16_t count, uint16_t mask);

// The linear frame buffer from real mode: why it cannot be reached here (a
// memory manager's virtual-8086 mode), null where it can. count bytes at a
// physical address to or from the program's own buffer; what does not
// answer reads as the bus gives it.
const char* LinearUnreachable();
void LinearRead(uint32_t address, uint8_t* into, uint16_t count);
void LinearWrite(uint32_t address, const uint8_t* bytes, uint16_t count);

// The VGA DAC's ports: 3C7h (index to read), 3C8h (index to write) and 3C9h
// (red, green, blue in turn).
const uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
void DacPortOut(uint16_t port, uint8_t value);
uint8_t DacPortIn(uint16_t port);

// Ctrl-C, Ctrl-Break or a closed window: the start mode back, status 1.
void PollBreak();

// Console output kept off the screen (true) or not (false): where it
// reaches the screen through the BIOS's teletype (DOS's console, the boot
// disk's loader), the teletype draws nothing meanwhile; COM1 and files get
// every character. A no-op where the platform's console never draws on a
// graphics screen.
void ConsoleOffScreen(bool off);
// A line on the screen alone, through the BIOS's teletype ("\n" added).
void ScreenPrint(const char* line);

// CallInterrupt(10h) with the high halves of EAX, EBX, ECX, EDX, ESI, EDI and EBP
// set to known values first; returns a bit for each that came back changed
// (bit 0 EAX ... bit 6 EBP, in that order). Always 0 where the registers
// are 16 bits wide (the virtual PC).
uint8_t CallVideoBiosWatchingHighHalves(Registers& regs);
// A far call to target (a BIOS's window function) with the registers of
// regs, watched the same way into highHalves; unbalanced: it returned with
// one word of its caller's popped (where the platform can tell). false
// where the platform has nothing there to call.
bool CallFarWatchingHighHalves(FarPtr target, Registers& regs, uint8_t& highHalves, bool& unbalanced);
const char* const kHighHalfNames[7] = {"EAX.hi", "EBX.hi", "ECX.hi", "EDX.hi", "ESI.hi", "EDI.hi", "EBP.hi"};

// A video BIOS call (INT 10h, the window function) that has not returned
// after kBiosCallSeconds is taken back by the platform (under DOS the timer
// interrupt resumes the program where the call was made); from then on the
// platform calls that BIOS no more, each call returning at once with AX =
// FFFFh, until BiosTrustAgain. BiosHung says whether it did, and which call
// it was (the registers it was made with).
const uint8_t kBiosCallSeconds = 5;
struct HungCall {
    uint16_t ax, bx, cx;
    bool windowFunction;  // the far call to WinFuncPtr, not INT 10h
    bool divideError;     // taken back at a divide error in the call, not after the time
};
bool BiosHung(HungCall& call);
void BiosTrustAgain();
