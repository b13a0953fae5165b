// The driver: the BIOS's checks, then every mode's, row by row of the check
// tables, and the summary.
#include "checker.h"

#include "../platform/check_platform.h"
#include "../platform/video_mode.h"
#include "check.h"
#include "controller_block.h"
#include "mode_context.h"
#include "probe.h"
#include "report.h"
#include "vbe_call.h"

const char kCheckVersion[] = DCTEST_VERSION;

BiosContext bios;
uint16_t modeList[kMaxListedModes];
ModeContext mode;

namespace {

// The BIOS's checks have one case each, kept until the start marker is out.
Finding biosFindings[kBiosCheckCount];

// Modes by depth, for the summary: 1, 2, 4, 8, 15, 16, 24, 32 bits.
const uint8_t kDepths[] = {1, 2, 4, 8, 15, 16, 24, 32};
const uint8_t kDepthCount = sizeof kDepths;

struct Tally {
    uint16_t passed, failed, unverified, skipped;
    uint16_t byDepth[kDepthCount];
    bool biosFailed;
    uint8_t hangs;  // BIOS calls that did not return
    uint16_t divided;  // modes with a BIOS call taken back at its divide error
};

// After one call that did not return the next mode starts afresh with its
// own mode set (a BIOS may hang in one function of every mode); after two
// the BIOS is trusted no more and the run ends. A call taken back at its
// divide error is no such hang: the CPU said where it went wrong, at once,
// and the next mode starts afresh all the same.
const uint8_t kMostHangs = 2;

enum class Outcome { kPassed, kFailed, kUnverified, kSkipped };

// The call that did not return: "06h BL=03h did not return in 5 s".
void SayHung(const HungCall& call, Line& into) {
    uint8_t function = LowByte(call.ax);
    if (call.windowFunction) {
        into.Add("the window function");
    } else if (HighByte(call.ax) != 0x4F) {
        into.Add("INT 10h AX=").Hex(call.ax, 4).Add("h");
    } else {
        into.Hex(function, 2).Add("h");
        if (function == 0x01) into.Add(" CX=").Hex(call.cx, 4).Add("h");
        if (function == 0x02 || function == 0x05) into.Add(" BX=").Hex(call.bx, 4).Add("h");
        if (function == 0x04 || function >= 0x06) into.Add(" BL=").Hex(LowByte(call.bx), 2).Add("h");
    }
    if (call.divideError) {
        into.Add(" raised a divide error and did not return");
    } else {
        into.Add(" did not return in ").Decimal(kBiosCallSeconds).Add(" s");
    }
}

// After a row: where a call of it hung, its first case fails naming the
// call and the others skip, whatever they found after (the BIOS answered
// nothing more). true if so.
bool TakeHang(const Check& row, Finding findings[]) {
    HungCall call;
    if (!BiosHung(call)) return false;
    for (uint8_t c = 0; c < kMaxCases && row.cases[c]; ++c) {
        findings[c] = Finding{};
        if (c == 0) {
            Line what;
            SayHung(call, what);
            findings[c].Fail(what);
        } else {
            findings[c].Skip("the video BIOS hung");
        }
    }
    return true;
}

// Runs a row whose needs are met; otherwise each of its cases is skipped
// with why (an information row is left out: false).
bool RunRow(const Check& row, uint16_t have, const char* why, Finding findings[]) {
    for (uint8_t c = 0; c < kMaxCases; ++c) findings[c] = Finding{};
    uint16_t missing = uint16_t(row.needs & ~have);
    // The first reason is the root one: without pixels no read-back ran.
    if (missing) missing = uint16_t(missing | ((kNeedModeSet | kNeedPixels) & ~have));
    if (!missing) {
        row.run(findings);
        return true;
    }
    if (row.information) return false;
    for (uint8_t c = 0; c < kMaxCases && row.cases[c]; ++c) findings[c].Skip(why ? why : NeedText(missing));
    return true;
}

Outcome CheckOneMode(uint16_t number) {
    mode = ModeContext{};
    mode.number = number;
    mode.position[0] = mode.position[1] = kUnknownPosition;
    ResetWatch();
    Finding findings[kMaxCases];
    Finding first;  // the mode information's, whose skip or failure the later checks inherit
    Outcome outcome = Outcome::kPassed;
    bool hung = false;  // a BIOS that hung may be in any state: the mode's later checks skip
    for (uint8_t r = 0; r < kModeCheckCount; ++r) {
        const Check& row = kModeChecks[r];
        PollBreak();
        const char* why = nullptr;
        if (r > 0 && row.needs && !(mode.have & kNeedModeSet)) {
            why = first.verdict == Verdict::kSkip ? first.detail.Text() : "the mode information failed";
        }
        if (hung) {
            if (row.information) continue;
            for (uint8_t c = 0; c < kMaxCases && row.cases[c]; ++c) findings[c] = Finding{}, findings[c].Skip("the video BIOS hung");
        } else if (!RunRow(row, mode.have, why, findings)) {
            continue;
        } else {
            hung = TakeHang(row, findings);
        }
        if (r == 0) first = findings[0];
        for (uint8_t c = 0; c < kMaxCases && row.cases[c]; ++c) {
            EmitModeCase(row.cases[c], findings[c]);
            if (findings[c].verdict == Verdict::kFail) {
                outcome = Outcome::kFailed;
            } else if (findings[c].verdict == Verdict::kUnverified && outcome == Outcome::kPassed) {
                outcome = Outcome::kUnverified;
            }
        }
    }
    if (outcome == Outcome::kPassed && first.verdict == Verdict::kSkip) outcome = Outcome::kSkipped;
    return outcome;
}

void EmitBegin() {
    Line line;
    line.Add("DCCHECK BEGIN  dctest ").Add(kCheckVersion);
    if (bios.have & kNeedVesa) {
        line.Add(", VBE ").Decimal(bios.version >> 8).Add(".").Decimal(bios.version & 0xFF).Add(", ")
            .Decimal(bios.memoryBytes / 1024).Add(" KB, ").Decimal(bios.listed).Add(" modes listed");
        Line oem;
        ReadOemString(controller, oem);
        if (!oem.Empty()) line.Add(", ").Add(oem.Text());
    }
    EmitMarker(line);
}

void EmitEnd(uint16_t count, const Tally& t, uint16_t unchecked) {
    Line line;
    line.Add("DCCHECK END  ").Decimal(count).Add(" modes: ").Decimal(t.passed).Add(" passed, ").Decimal(t.failed)
        .Add(" failed, ").Decimal(t.unverified).Add(" unverified, ").Decimal(t.skipped).Add(" skipped");
    const char* separator = "; checked by depth: ";
    for (uint8_t d = 0; d < kDepthCount; ++d) {
        if (!t.byDepth[d]) continue;
        line.Add(separator).Decimal(kDepths[d]).Add(" bits ").Decimal(t.byDepth[d]);
        separator = ", ";
    }
    if (t.divided) line.Add("; a video BIOS call raised a divide error in ").Decimal(t.divided).Add(t.divided == 1 ? " mode" : " modes");
    if (t.hangs == 1 && !unchecked) line.Add("; the video BIOS hung once");
    if (t.hangs > 1 || unchecked) line.Add("; ended: the video BIOS hung ").Add(t.hangs > 1 ? "twice" : "once");
    if (unchecked) line.Add(", ").Decimal(unchecked).Add(" modes not checked");
    EmitMarker(line);
}

}  // namespace

int RunCheck(const CheckOptions& options) {
    if (!OpenFiles(options)) return kCheckUnusable;
    bios = BiosContext{};
    ResetWatch();
    Tally tally = {};
    uint8_t biosRows = 0;
    // A hang before any mode leaves nothing to start afresh from: the end.
    while (biosRows < kBiosCheckCount && !tally.hangs) {
        Finding findings[kMaxCases];
        RunRow(kBiosChecks[biosRows], bios.have, nullptr, findings);
        tally.hangs = TakeHang(kBiosChecks[biosRows], findings) ? 1 : 0;
        biosFindings[biosRows++] = findings[0];
    }
    EmitBegin();
    if (options.probePath) {
        WriteProbe();
        Finding written;
        written.verdict = Verdict::kInfo;
        written.detail.Add("mode information written to ").Add(options.probePath);
        EmitBiosCase("probe", written);
    }
    for (uint8_t r = 0; r < biosRows; ++r) {
        EmitBiosCase(kBiosChecks[r].cases[0], biosFindings[r]);
        if (biosFindings[r].verdict == Verdict::kFail) tally.biosFailed = true;
    }
    const uint16_t* modes = options.modeCount ? options.modes : modeList;
    uint16_t count = options.modeCount ? options.modeCount : bios.listed;
    if (!(bios.have & kNeedVesa) || tally.hangs) {
        if (tally.hangs) BiosTrustAgain(), SetVideoMode(bios.startMode);
        EmitEnd(0, tally, tally.hangs ? count : 0);
        CloseFiles(options);
        return tally.hangs ? kCheckFailed : kCheckUnusable;
    }

    HoldScreen();
    uint16_t checked = 0;
    while (checked < count && tally.hangs < kMostHangs) {
        PollBreak();
        Outcome outcome = CheckOneMode(modes[checked++]);
        HungCall call;
        if (BiosHung(call)) {
            if (call.divideError) {
                ++tally.divided;
            } else {
                ++tally.hangs;
            }
            BiosTrustAgain();
        }
        switch (outcome) {
            case Outcome::kPassed: ++tally.passed; break;
            case Outcome::kFailed: ++tally.failed; break;
            case Outcome::kUnverified: ++tally.unverified; break;
            case Outcome::kSkipped: ++tally.skipped; break;
        }
        for (uint8_t d = 0; d < kDepthCount && outcome != Outcome::kSkipped && mode.described; ++d) {
            if (kDepths[d] == mode.info.BitsPerPixel) ++tally.byDepth[d];
        }
    }
    // Once, at the end: in DOSBox a text mode set between two modes lost
    // one scanline of the next mode's first stage now and then. After a
    // second hang, one more call all the same: the console may need the
    // text mode (under the same time limit, and the end comes either way).
    BiosTrustAgain();
    SetVideoMode(bios.startMode);
    ReleaseScreen();
    EmitEnd(checked, tally, uint16_t(count - checked));
    // A verdict whose record was lost is no verdict.
    if (!CloseFiles(options)) return kCheckUnusable;
    if (tally.failed || tally.biosFailed) return kCheckFailed;
    if (tally.unverified) return kCheckUnverified;
    return tally.passed ? kCheckPassed : kCheckNothing;
}
