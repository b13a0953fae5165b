#include "report.h"

#include "../platform/check_platform.h"
#include "../platform/console.h"
#include "mode_context.h"
#include "vbe_call.h"

namespace {

const CheckOptions* run;
bool logOpen;

const char* const kVerdictWords[] = {"PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED", "INFO"};

void Emit(const Line& line, bool show) {
    if (show) {
        ConsolePrint(line.Text());
        ConsolePrint("\n");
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
