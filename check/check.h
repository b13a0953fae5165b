// One check of DCCHECK: its cases' names, what it needs, and what it
// reports. The tables in checks.cpp list them in report order; the driver
// (checker.cpp) runs each row whose needs are met and reports the others as
// skipped with the need that was not.
#pragma once
#include <stdint.h>

#include "../platform/common/text.h"
#include "mode_context.h"

enum class Verdict : uint8_t { kPass, kFail, kWarn, kSkip, kUnverified, kInfo };

// What one case found: its verdict and the detail after the mode's geometry.
// A verdict's weight: FAIL 4, UNVERIFIED 3, WARN 2, SKIP 1, PASS and INFO 0.
uint8_t Rank(Verdict v);

struct Finding {
    Verdict verdict = Verdict::kPass;
    Line detail;

    void Fail(const char* what) { Add(Verdict::kFail, what); }
    void Warn(const char* what) { Add(Verdict::kWarn, what); }
    void Skip(const char* what) { Add(Verdict::kSkip, what); }
    void Fail(const Line& what) { Add(Verdict::kFail, what.Text()); }
    void Warn(const Line& what) { Add(Verdict::kWarn, what.Text()); }
    void Note(const Line& what) { Add(verdict, what.Text()); }
    void Note(const char* what) { Add(verdict, what); }
    // Adds what to the detail; the verdict only gets worse.
    void Add(Verdict worst, const char* what);
};

// Facts about the mode under check that a check may need; a check that
// establishes one sets its bit in mode.have.
enum Need : uint16_t {
    kNeedModeSet = 1 << 0,      // a graphics mode to check, set by VBE 02h
    kNeedPixels = 1 << 1,       // packed pixels or direct colour, readable and writable through a window
    kNeedReadBack = 1 << 2,     // the window read-back passed
    kNeedWindowB = 1 << 3,      // window B is there, readable and writable
    kNeedTwoWindows = 1 << 4,   // both windows are there, one written and the other read
    kNeedWindowFunction = 1 << 5,  // WinFuncPtr is not null
    kNeedStages = 1 << 6,       // DCTEST draws this mode: 15, 16 or 24 bits through a writable window A
    kNeedVesa = 1 << 7,         // VBE 00h answered with "VESA" (BIOS checks)
    kNeedLinear = 1 << 8,       // the linear frame buffer read back what was written through it
    kNeedLinearAgree = 1 << 9,  // the linear buffer and the window show the same memory
    kNeedEightBits = 1 << 10,   // an 8-bit packed-pixel mode, whose colours are the DAC's
};

// Why a check needing needs was skipped: the first need missing.
const char* NeedText(uint16_t missing);

const uint8_t kMaxCases = 3;

struct Check {
    const char* cases[kMaxCases];  // case names ("stage-1", ...); unused ones null
    uint16_t needs;
    void (*run)(Finding findings[kMaxCases]);
    bool information = false;      // an INFO line, no case: left out when its needs are not met
};

// A mode's checks, then the BIOS's, each in report order.
extern const Check kModeChecks[];
extern const uint8_t kModeCheckCount;
const uint8_t kBiosCheckCount = 3;  // their findings wait for the start marker
extern const Check kBiosChecks[kBiosCheckCount];

// A WARN in f for the registers the watch saw VBE 00h to calls - 1 change.
void WarnChangedRegisters(uint8_t calls, Finding& f);

// The checks, each in its own file.
void CheckModeInformation(Finding findings[]);
void CheckWindowReadBack(Finding findings[]);
void CheckWindowAfterModeSet(Finding findings[]);
void CheckWindowBReadBack(Finding findings[]);
void CheckWindowsAgree(Finding findings[]);
void CheckWindowFunction(Finding findings[]);
void CheckPixelFormat(Finding findings[]);
void CheckScanLine(Finding findings[]);
void CheckStartAddress(Finding findings[]);
void CheckStages(Finding findings[]);
void CheckInterruptVectors(Finding findings[]);
void CheckBiosDataArea(Finding findings[]);
void CheckRegisters(Finding findings[]);
void CheckLinearReadBack(Finding findings[]);
void CheckLinearWindowAgree(Finding findings[]);
void CheckLinearMemory(Finding findings[]);
void CheckLinearStages(Finding findings[]);
void CheckDacWidth(Finding findings[]);
void CheckPalette(Finding findings[]);
void ShowTimerFigures(Finding findings[]);
void CheckControllerInformation(Finding findings[]);
void CheckModeList(Finding findings[]);
void CheckProtectedModeTable(Finding findings[]);
