#include "report.h"

#include "../platform/check_platform.h"
#include "../platform/console.h"
#include "mode_context.h"
#include "vbe_call.h"

namespace {

const CheckOptions* run;
bool logOpen;

// Lines kept off a graphics screen (DCTEST_HOLD_SCREEN), by verdict, for
// the screen's summary once the start mode is back.
#ifndef DCTEST_HOLD_SCREEN
#define DCTEST_HOLD_SCREEN 1
#endif
const bool kHoldScreen = DCTEST_HOLD_SCREEN;
bool held;
uint16_t heldLines, heldByVerdict[6];

const char* const kVerdictWords[] = {"PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED", "INFO"};

void Emit(const Line& line, bool show) {
    if (show) {
        bool off = kHoldScreen && held;
        if (off) ConsoleOffScreen(true), ++heldLines;
        ConsolePrint(line.Text());
        ConsolePrint("\n");
        if (off) ConsoleOffScreen(false);
    }
    if (logOpen) {
        WatchStale();  // writing a file touches the disk fields of the BIOS data area
        OutputFileWrite(kLogFile, line.Text());
        OutputFileWrite(kLogFile, "\n");
    }
}

bool Shown(Verdict verdict) {
    return !run->quiet || verdict == Verdict::kFail || verdict == Verdict::kWarn || verdict == Verdict::kUnverified;
}

void EmitCase(Line& line, const char* check, const Finding& finding, bool geometry) {
    line.Add(".").Add(check).Add("  ").Add(kVerdictWords[int(finding.verdict)]);
    if (geometry) {
        line.Add("  ");
        if (!mode.described) {
            line.Add("?x?x?");
        } else {
            line.Decimal(mode.info.XResolution).Add("x").Decimal(mode.info.YResolution).Add("x")
                .Decimal(mode.info.BitsPerPixel);
        }
    }
    if (!finding.detail.Empty()) line.Add("  ").Add(finding.detail.Text());
    if (kHoldScreen && held && Shown(finding.verdict)) ++heldByVerdict[int(finding.verdict)];
    Emit(line, Shown(finding.verdict));
}

}  // namespace

bool OpenFiles(const CheckOptions& options) {
    run = &options;
    Line line;
    logOpen = options.logPath && OutputFileOpen(kLogFile, options.logPath);
    if (options.logPath && !logOpen) {
        ErrorPrint(line.Add("DCCHECK: cannot create ").Add(options.logPath).Text());
        return false;
    }
    if (options.probePath && !OutputFileOpen(kProbeFile, options.probePath)) {
        ErrorPrint(line.Add("DCCHECK: cannot create ").Add(options.probePath).Text());
        if (logOpen) OutputFileClose(kLogFile);
        return false;
    }
    return true;
}

bool CloseFiles(const CheckOptions& options) {
    Line line;
    bool written = true;
    if (logOpen && !OutputFileClose(kLogFile)) {
        ErrorPrint(line.Add("DCCHECK: cannot write ").Add(options.logPath).Text());
        written = false;
    }
    logOpen = false;
    line.Clear();
    if (options.probePath && !OutputFileClose(kProbeFile)) {
        ErrorPrint(line.Add("DCCHECK: cannot write ").Add(options.probePath).Text());
        written = false;
    }
    return written;
}

void EmitMarker(const Line& line) { Emit(line, true); }

void EmitModeCase(const char* check, const Finding& finding) {
    Line line;
    line.Hex(mode.number, 3).Add("h");
    EmitCase(line, check, finding, true);
}

void EmitBiosCase(const char* check, const Finding& finding) {
    Line line;
    line.Add("bios");
    EmitCase(line, check, finding, false);
}

#if DCTEST_HOLD_SCREEN
void HoldScreen() {
    held = true;
    heldLines = 0;
    for (uint16_t& n : heldByVerdict) n = 0;
}

void ReleaseScreen() {
    if (!held) return;
    held = false;
    Line line;
    line.Add("DCCHECK: ").Decimal(heldLines).Add(" lines kept off the graphics screens (on COM1 and in /LOG):");
    for (uint8_t v = 0; v < 6; ++v) {
        if (heldByVerdict[v]) line.Add(" ").Decimal(heldByVerdict[v]).Add(" ").Add(kVerdictWords[v]);
    }
    ScreenPrint(line.Text());
}
#endif
