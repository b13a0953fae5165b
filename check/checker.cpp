#include "checker.h"

#include "../gfx/gfx.h"
#include "../patterns/patterns.h"
#include "../platform/console.h"
#include "../platform/far.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"
#include "../platform/window.h"
#include "../run/driver.h"
#include "check_platform.h"
#include "golden.h"
#include "page_crc.h"
#include "probe.h"
#include "text.h"

const char kCheckVersion[] = DCTEST_VERSION;

namespace {

// ---- Output: the console and the log get the same lines, in the grammar of
// checker.h.

const CheckOptions* run;
bool logOpen;

enum class Verdict { kPass, kFail, kWarn, kSkip, kUnverified, kInfo, kMarker };
const char* const kVerdictWords[] = {"PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED", "INFO"};

void Emit(const Line& line, Verdict verdict) {
    bool show = !run->quiet || (verdict != Verdict::kPass && verdict != Verdict::kSkip && verdict != Verdict::kInfo);
    if (show) {
        ConsolePrint(line.Text());
        ConsolePrint("\n");
    }
    if (logOpen) {
        OutputFileWrite(kLogFile, line.Text());
        OutputFileWrite(kLogFile, "\n");
    }
}

// ---- VBE calls with a check of the registers the function does not return.

enum : uint16_t { kAx = 1, kBx = 2, kCx = 4, kDx = 8, kBp = 16, kSi = 32, kDi = 64, kDs = 128, kEs = 256 };
const char* const kRegisterNames[] = {"AX", "BX", "CX", "DX", "BP", "SI", "DI", "DS", "ES"};

uint16_t changedRegisters[6];  // per VBE function 00h..05h, of the current mode
uint8_t changedHighHalves[6];

uint16_t Field(const Registers& r, int i) {
    const uint16_t fields[] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es};
    return fields[i];
}

// INT 10h with AX = ax; returned: the fields the function may change.
Registers CallVbe(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, FarPtr buffer, uint16_t returned) {
    Registers in = {};
    in.ax = ax, in.bx = bx, in.cx = cx, in.dx = dx;
    in.bp = 0x4250, in.si = 0x5349;
    in.di = buffer.offset, in.es = buffer.segment, in.ds = buffer.segment;
    Registers out = in;
    uint8_t highs = CallVideoBiosWatchingHighHalves(out);
    uint8_t function = LowByte(ax);
    if (function < 6) changedHighHalves[function] = uint8_t(changedHighHalves[function] | highs);
    for (int i = 0; i < 9; ++i) {
        uint16_t bit = uint16_t(1u << i);
        if (!(returned & bit) && Field(in, i) != Field(out, i) && function < 6) changedRegisters[function] |= bit;
    }
    return out;
}

uint8_t scratch[16];
FarPtr NoBuffer() { return FarAddress(scratch, sizeof scratch); }

bool SetWindow(uint8_t window, uint16_t position) {
    Registers r = CallVbe(kVbeWindowControl, window, 0, position, NoBuffer(), kAx);
    return r.ax == kVbeOk;
}

bool GetWindow(uint8_t window, uint16_t& position) {
    Registers r = CallVbe(kVbeWindowControl, uint16_t(0x0100 | window), 0, 0, NoBuffer(), kAx | kDx);
    position = r.dx;
    return r.ax == kVbeOk;
}

void SetStartMode(uint16_t mode) {
    Registers r = {};
    if (mode < 0x100) {
        r.ax = mode & 0xFF;  // BIOS: set video mode AL
    } else {
        r.ax = kVbeSetMode;
        r.bx = mode;
    }
    CallInterrupt(0x10, r);
}

// ---- The mode under check.

struct ModeContext {
    uint16_t number;
    uint16_t width, height, bytesPerLine;
    uint8_t bitsPerPixel, bytesPerPixel;
    uint32_t windowBytes, granuleBytes, pageBytes;
    uint8_t readWindow;       // 0 A, 1 B
    uint16_t readSegment, writeSegment;
    uint16_t readPosition;    // where the read window stands, kUnknown unknown
    uint32_t stageCrc[3];
    uint16_t stages;
    uint32_t readTicks;       // the last page read-back
};
const uint16_t kUnknown = 0xFFFF;
ModeContext mode;

void ReadFrame(uint32_t address, uint8_t* into, uint16_t count) {
    while (count > 0) {
        uint16_t position = uint16_t(address / mode.granuleBytes);
        uint32_t offset = address % mode.granuleBytes;
        uint32_t room = mode.windowBytes - offset;
        uint16_t n = count < room ? count : uint16_t(room);
        if (position != mode.readPosition) {
            SetWindow(mode.readWindow, position);
            mode.readPosition = position;
        }
        FarRead(mode.readSegment, uint16_t(offset), into, n);
        into += n, address += n, count = uint16_t(count - n);
    }
}

// The module keeps its own idea of where window A stands.
void GiveWindowBack() {
    if (mode.readWindow != 0 || mode.readPosition == kUnknown) return;
    const GfxState& s = gfxState;
    uint16_t position = s.granularity ? uint16_t(s.curWindow * (s.winSizeKb / s.granularity)) : 0;
    if (position != mode.readPosition) SetWindow(0, position);
    mode.readPosition = kUnknown;
}

void ReadRow(uint16_t y, uint16_t from, uint8_t* into, uint16_t count, void*) {
    ReadFrame(uint32_t(y) * mode.bytesPerLine + from, into, count);
}

// ---- Mode information.

bool IsPowerOfTwo(uint16_t n) { return n != 0 && (n & (n - 1)) == 0; }

struct Findings {
    Line fails, warns, notes;
};

void Note(Line& into, const Line& what) {
    if (!into.Empty()) into.Add("; ");
    into.Add(what.Text());
}

void AddChangedRegisters(Findings& f) {
    for (uint8_t function = 0; function < 6; ++function) {
        if (!changedRegisters[function] && !changedHighHalves[function]) continue;
        Line what;
        what.Add("VBE ").Hex(function, 2).Add("h changed");
        for (int i = 0; i < 9; ++i) {
            if (changedRegisters[function] & (1u << i)) what.Add(" ").Add(kRegisterNames[i]);
        }
        for (int i = 0; i < 7; ++i) {
            if (changedHighHalves[function] & (1u << i)) what.Add(" ").Add(kHighHalfNames[i]);
        }
        Note(f.warns, what);
    }
}

struct Masks {
    uint8_t rs, rp, gs, gp, bs, bp;
};

bool MasksFit(const ModeInfoBlock& info) {
    Masks want = info.BitsPerPixel == 15   ? Masks{5, 10, 5, 5, 5, 0}
                 : info.BitsPerPixel == 16 ? Masks{5, 11, 6, 5, 5, 0}
                                           : Masks{8, 16, 8, 8, 8, 0};
    return info.RedMaskSize == want.rs && info.RedFieldPosition == want.rp &&
           info.GreenMaskSize == want.gs && info.GreenFieldPosition == want.gp &&
           info.BlueMaskSize == want.bs && info.BlueFieldPosition == want.bp;
}

// The static checks of the block; false when the module cannot draw the mode.
bool CheckModeInfo(const ModeInfoBlock& info, uint32_t memoryBytes, Findings& f) {
    bool drawable = true;
    Line what;
    if (!(info.WinAAttributes & 0x01)) {
        Note(f.fails, what.Add("window A absent"));
        drawable = false;
    } else if (!(info.WinAAttributes & 0x04)) {
        Note(f.fails, what.Add("window A not writable"));
        drawable = false;
    }
    what.Clear();
    if (!IsPowerOfTwo(info.WinSize) || info.WinSize > 64) {
        Note(f.fails, what.Add("WinSize ").Decimal(info.WinSize).Add(" KB not a power of two up to 64"));
        drawable = false;
    } else if (info.WinGranularity == 0 || info.WinSize % info.WinGranularity != 0) {
        Note(f.fails, what.Add("granularity ").Decimal(info.WinGranularity).Add(" KB does not divide the window"));
        drawable = false;
    } else if (info.WinGranularity < info.WinSize) {
        Note(f.notes, what.Add("granularity ").Decimal(info.WinGranularity).Add(" KB below the ")
                          .Decimal(info.WinSize).Add(" KB window"));
    }
    what.Clear();
    uint32_t rowBytes = uint32_t(info.XResolution) * mode.bytesPerPixel;
    if (info.BytesPerScanLine < rowBytes) {
        Note(f.fails, what.Add("BytesPerScanLine ").Decimal(info.BytesPerScanLine).Add(" below ").Decimal(rowBytes));
        drawable = false;
    } else if (info.BytesPerScanLine > rowBytes) {
        Note(f.notes, what.Add("padded lines: ").Decimal(info.BytesPerScanLine).Add(" bytes for ").Decimal(rowBytes));
    }
    what.Clear();
    bool noMasks = info.RedMaskSize == 0 && info.GreenMaskSize == 0 && info.BlueMaskSize == 0;
    if (info.MemoryModel == 6) {
        if (!MasksFit(info)) {
            Note(f.fails, what.Add("masks R").Decimal(info.RedMaskSize).Add("@").Decimal(info.RedFieldPosition)
                              .Add(" G").Decimal(info.GreenMaskSize).Add("@").Decimal(info.GreenFieldPosition)
                              .Add(" B").Decimal(info.BlueMaskSize).Add("@").Decimal(info.BlueFieldPosition)
                              .Add(" do not fit ").Decimal(info.BitsPerPixel).Add(" bits"));
        }
    } else if (info.MemoryModel == 4 && noMasks) {
        Note(f.warns, what.Add("packed pixel without masks (an old BIOS)"));
    } else {
        Note(f.fails, what.Add("memory model ").Decimal(info.MemoryModel).Add(", not direct colour"));
    }
    what.Clear();
    uint32_t page = uint32_t(info.BytesPerScanLine) * info.YResolution;
    if (memoryBytes != 0 && page > memoryBytes) {
        Note(f.fails, what.Add("page of ").Decimal(page / 1024).Add(" KB exceeds the ")
                          .Decimal(memoryBytes / 1024).Add(" KB of video memory"));
        drawable = false;
    }
    return drawable;
}

// ---- Window read-back.

// The signature of granule g at its start (k 0) or end (k 1): the granule
// number and a pattern, with the bits a card may drop left clear (bit 7 of a
// 15-bit pixel's high byte; bit 5 of the low byte, the lowest green bit at
// 16 bits, which the stage checks judge). Written at even offsets.
void Signature(uint16_t g, uint8_t k, uint8_t out[4]) {
    out[0] = uint8_t((g & 0x1F) | ((g >> 5 & 3) << 6));
    out[1] = uint8_t((g >> 7) & 0x7F);
    out[2] = uint8_t(0x4A ^ k);
    out[3] = uint8_t(0x15 ^ (k << 1));
}

bool SameBytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

void WriteThroughA(uint16_t position, uint16_t offset, const uint8_t* bytes, uint16_t n) {
    SetWindow(0, position);
    for (uint16_t i = 0; i < n; ++i) WindowStore8(mode.writeSegment, uint16_t(offset + i), bytes[i]);
}

// Reads through position at offset, after the window has stood elsewhere.
void ReadAt(uint16_t position, uint32_t offset, uint8_t* into, uint16_t n) {
    if (mode.readPosition != position) {
        SetWindow(mode.readWindow, position);
        mode.readPosition = position;
    }
    FarRead(mode.readSegment, uint16_t(offset), into, n);
}

bool CheckWindow(Line& failure) {
    uint32_t granules = (mode.pageBytes + mode.granuleBytes - 1) / mode.granuleBytes;
    uint8_t sig[4], got[4];
    // The end signature of each granule sits 4 bytes before its end, or the
    // page's end in the last one.
    auto endOffset = [](uint16_t g) {
        uint32_t end = uint32_t(g + 1) * mode.granuleBytes;
        if (end > mode.pageBytes) end = mode.pageBytes & ~1u;
        if (end < uint32_t(g) * mode.granuleBytes + 8) end = uint32_t(g) * mode.granuleBytes + 8;
        return uint32_t(end - 4 - uint32_t(g) * mode.granuleBytes);
    };
    for (uint16_t g = 0; g < granules; ++g) {
        PollBreak();
        Signature(g, 0, sig);
        WriteThroughA(g, 0, sig, 4);
        Signature(g, 1, sig);
        WriteThroughA(g, uint16_t(endOffset(g)), sig, 4);
        uint16_t reported;
        if (!GetWindow(0, reported)) {
            failure.Add("05h BH=1 (get the position) failed");
            return false;
        }
        if (reported != g) {
            failure.Add("05h BH=1 reports position ").Decimal(reported).Add(" after ").Decimal(g);
            return false;
        }
    }
    mode.readPosition = kUnknown;
    for (uint16_t g = 0; g < granules; ++g) {
        PollBreak();
        // Away first, so that a window that does not move shows.
        uint16_t away = uint16_t((g + granules / 2 + 1) % granules);
        ReadAt(away, 0, got, 1);
        for (uint8_t k = 0; k < 2; ++k) {
            Signature(g, k, sig);
            ReadAt(g, k ? endOffset(g) : 0, got, 4);
            if (!SameBytes(sig, got, 4)) {
                failure.Add("granule ").Decimal(g).Add(k ? " end" : " start").Add(" reads back ")
                    .Hex(got[0], 2).Hex(got[1], 2).Hex(got[2], 2).Hex(got[3], 2).Add(", wrote ")
                    .Hex(sig[0], 2).Hex(sig[1], 2).Hex(sig[2], 2).Hex(sig[3], 2);
                return false;
            }
        }
        // Where the window spans more than one granule, the next granule's
        // start shows through this position as well.
        if (mode.granuleBytes < mode.windowBytes && g + 1u < granules) {
            Signature(uint16_t(g + 1), 0, sig);
            ReadAt(g, mode.granuleBytes, got, 4);
            if (!SameBytes(sig, got, 4)) {
                failure.Add("granule ").Decimal(g + 1).Add(" does not show at offset ")
                    .Decimal(mode.granuleBytes).Add(" of position ").Decimal(g);
                return false;
            }
        }
    }
    // A 24-bit pixel across the first window end, written as the module
    // writes it: two bytes before the end, the third after the move.
    if (mode.bitsPerPixel == 24 && mode.pageBytes > mode.windowBytes) {
        const uint8_t pixel[3] = {0x5A, 0xC3, 0x3C};
        uint16_t next = uint16_t(mode.windowBytes / mode.granuleBytes);
        WriteThroughA(0, uint16_t(mode.windowBytes - 2), pixel, 2);
        WriteThroughA(next, 0, pixel + 2, 1);
        mode.readPosition = kUnknown;
        ReadAt(0, mode.windowBytes - 2, got, 2);
        ReadAt(next, 0, got + 2, 1);
        if (!SameBytes(pixel, got, 3)) {
            failure.Add("a 24-bit pixel across the window end reads back ").Hex(got[0], 2).Hex(got[1], 2)
                .Hex(got[2], 2).Add(", wrote 5AC33C");
            return false;
        }
    }
    return true;
}

// ---- Case lines: "111h.window-read-back  PASS  640x480x16  ...".

uint16_t caseMode;      // the mode the next case lines are of
Line caseGeometry;      // its "WxHxB", or "?x?x?" before its mode information

// The head of a case or information line of the current mode, up to its detail.
Line& CaseHead(Line& line, const char* check, Verdict verdict) {
    line.Clear();
    line.Hex(caseMode, 3).Add("h.").Add(check).Add("  ").Add(kVerdictWords[int(verdict)]).Add("  ");
    return line.Add(caseGeometry.Text());
}

void EmitCase(const char* check, Verdict verdict, const char* detail) {
    Line line;
    CaseHead(line, check, verdict);
    if (*detail) line.Add("  ").Add(detail);
    Emit(line, verdict);
}

// ---- Timer figures: shown, never judged.

// Tenths of MB/s for kb moved in ticks: kb x 10 x kTimerHz / (ticks x 1024).
uint32_t TenthsOfMbPerSecond(uint32_t kb, uint32_t ticks) { return kb * 11652u / (ticks ? ticks : 1); }

void ShowFigures() {
    const uint16_t kMoves = 1024;
    uint32_t start = TimerTicks();
    for (uint16_t i = 0; i < kMoves; ++i) SetWindow(0, uint16_t(i & 1));
    uint32_t moveTicks = TimerTicks() - start;
    mode.readPosition = 0;
    GiveWindowBack();

    start = TimerTicks();
    GfxFillRect(0, 0, mode.width, mode.height, 0, 0, 0);
    uint32_t fillTicks = TimerTicks() - start;

    uint32_t kb = uint32_t(mode.width) * mode.bytesPerPixel * mode.height / 1024;
    Line line;
    CaseHead(line, "timer", Verdict::kInfo).Add("  ")
        .Decimal(uint32_t(kMoves) * kTimerHz / (moveTicks ? moveTicks : 1))
        .Add(" window moves/s, fill ").Tenths(TenthsOfMbPerSecond(kb, fillTicks))
        .Add(" MB/s, read-back ").Tenths(TenthsOfMbPerSecond(kb, mode.readTicks)).Add(" MB/s");
    Emit(line, Verdict::kInfo);
}

const GoldenCrcs* FindGolden() {
    for (uint16_t i = 0; i < kGoldenCrcCount; ++i) {
        const GoldenCrcs& g = kGoldenCrcs[i];
        if (g.mode == mode.number && g.width == mode.width && g.height == mode.height &&
            g.bitsPerPixel == mode.bitsPerPixel) {
            return &g;
        }
    }
    return nullptr;
}

// ---- One mode.

enum class Outcome { kPassed, kFailed, kUnverified, kSkipped };

ModeInfoBlock info;

// One line a stage, each with its CRC and, on a FAIL, the expected one.
Outcome EmitStages() {
    static const char* const kStages[3] = {"stage-1", "stage-2", "stage-3"};
    const GoldenCrcs* golden = FindGolden();
    Outcome outcome = Outcome::kPassed;
    for (uint16_t s = 0; s < 3; ++s) {
        Line detail;
        Verdict verdict;
        if (s >= mode.stages) {
            verdict = Verdict::kFail;
            detail.Add("not drawn: ").Decimal(mode.stages).Add(" stages drawn, not 3");
        } else {
            detail.Add("crc ").Hex(mode.stageCrc[s], 8);
            if (golden == nullptr) {
                verdict = Verdict::kUnverified;
                detail.Add(", no reference for this mode and size; dctest check --verify LOG checks it");
            } else if (mode.stageCrc[s] == golden->crc[s]) {
                verdict = Verdict::kPass;
            } else {
                verdict = Verdict::kFail;
                detail.Add(", expected ").Hex(golden->crc[s], 8);
            }
        }
        if (verdict == Verdict::kFail) {
            outcome = Outcome::kFailed;
        } else if (verdict == Verdict::kUnverified && outcome == Outcome::kPassed) {
            outcome = Outcome::kUnverified;
        }
        EmitCase(kStages[s], verdict, detail.Text());
    }
    return outcome;
}

void SkipStages(const char* why) {
    EmitCase("stage-1", Verdict::kSkip, why);
    EmitCase("stage-2", Verdict::kSkip, why);
    EmitCase("stage-3", Verdict::kSkip, why);
}

Outcome CheckOneMode(uint16_t number, uint32_t memoryBytes) {
    for (uint16_t& changed : changedRegisters) changed = 0;
    for (uint8_t& changed : changedHighHalves) changed = 0;
    caseMode = number;
    caseGeometry.Clear();
    caseGeometry.Add("?x?x?");
    FarPtr block = FarAddress(&info, sizeof info);
    for (uint16_t i = 0; i < sizeof info; ++i) reinterpret_cast<uint8_t*>(&info)[i] = 0;
    Registers r = CallVbe(kVbeGetModeInfo, 0, number, 0, block, kAx);
    Line line;
    if (r.ax != kVbeOk) {
        EmitCase("mode-information", Verdict::kFail, line.Add("VBE 01h returned AX=").Hex(r.ax, 4).Add("h").Text());
        return Outcome::kFailed;
    }
    mode = ModeContext{};
    mode.number = number;
    mode.width = info.XResolution, mode.height = info.YResolution;
    mode.bitsPerPixel = info.BitsPerPixel;
    mode.bytesPerPixel = uint8_t((info.BitsPerPixel == 15 ? 16 : info.BitsPerPixel) / 8);
    mode.bytesPerLine = info.BytesPerScanLine;
    caseGeometry.Clear();
    caseGeometry.Decimal(mode.width).Add("x").Decimal(mode.height).Add("x").Decimal(mode.bitsPerPixel);

    uint8_t bits = info.BitsPerPixel;
    if (bits != 15 && bits != 16 && bits != 24) {
        EmitCase("mode-information", Verdict::kSkip, line.Decimal(bits).Add(" bits per pixel").Text());
        return Outcome::kSkipped;
    }
    if ((info.ModeAttributes & 0x11) != 0x11) {
        EmitCase("mode-information", Verdict::kSkip,
                 info.ModeAttributes & 0x01 ? "not a graphics mode" : "reported as not supported");
        return Outcome::kSkipped;
    }

    Findings f;
    bool drawable = CheckModeInfo(info, memoryBytes, f);
    if (drawable) {
        r = CallVbe(kVbeSetMode, number, 0, 0, NoBuffer(), kAx);
        Line what;
        if (r.ax != kVbeOk) {
            Note(f.fails, what.Add("VBE 02h returned AX=").Hex(r.ax, 4).Add("h"));
        } else {
            r = CallVbe(kVbeGetMode, 0, 0, 0, NoBuffer(), kAx | kBx);
            if (r.ax != kVbeOk || (r.bx & 0x3FFF) != (number & 0x3FFF)) {
                Note(f.fails, what.Add("VBE 03h reports ").Hex(r.bx, 3).Add("h"));
            }
        }
    }
    AddChangedRegisters(f);
    Verdict verdict = !f.fails.Empty() ? Verdict::kFail : !f.warns.Empty() ? Verdict::kWarn : Verdict::kPass;
    CaseHead(line, "mode-information", verdict);
    const Line* parts[] = {&f.fails, &f.warns, &f.notes};
    for (const Line* part : parts) {
        if (!part->Empty()) line.Add("  ").Add(part->Text());
    }
    Emit(line, verdict);
    if (verdict == Verdict::kFail) {
        return Outcome::kFailed;
    }

    mode.windowBytes = uint32_t(info.WinSize) * 1024;
    mode.granuleBytes = uint32_t(info.WinGranularity) * 1024;
    mode.pageBytes = uint32_t(info.BytesPerScanLine) * info.YResolution;
    mode.writeSegment = info.WinASegment;
    mode.readPosition = kUnknown;
    bool readable = true;
    if (info.WinAAttributes & 0x02) {
        mode.readWindow = 0, mode.readSegment = info.WinASegment;
    } else if ((info.WinBAttributes & 0x03) == 0x03) {
        mode.readWindow = 1, mode.readSegment = info.WinBSegment;
    } else {
        readable = false;
    }
    Line failure;
    if (!readable) {
        EmitCase("window-read-back", Verdict::kSkip, "window not readable");
        SkipStages("window not readable");
        return Outcome::kSkipped;
    }
    if (!CheckWindow(failure)) {
        EmitCase("window-read-back", Verdict::kFail, failure.Text());
        SkipStages("the window read-back failed");
        return Outcome::kFailed;
    }
    EmitCase("window-read-back", Verdict::kPass, mode.readWindow ? "read through window B" : "");

    // The mode set again: cleared memory, the module's window state, and
    // the information block the patterns read.
    GfxSetMode(number);
    modeInfo = info;
    mode.readPosition = kUnknown;
    RunDepthSequence(number);
    Outcome outcome = EmitStages();
    ShowFigures();
    return outcome;
}

uint8_t controller[512];
uint16_t modeList[128];

}  // namespace

void CheckStageEnd() {
    PollBreak();
    uint32_t start = TimerTicks();
    uint32_t crc = PageCrc(mode.width, mode.height, mode.bitsPerPixel, ReadRow, nullptr);
    mode.readTicks = TimerTicks() - start;
    GiveWindowBack();
    if (mode.stages < 3) mode.stageCrc[mode.stages] = crc;
    ++mode.stages;
}

namespace {

// Both files are created before anything is checked, so that a path that
// cannot be written costs no run.
bool OpenFiles(const CheckOptions& options) {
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

// false when a write to either did not reach its file.
bool CloseFiles(const CheckOptions& options) {
    Line line;
    bool written = true;
    if (logOpen && !OutputFileClose(kLogFile)) {
        ErrorPrint(line.Add("DCCHECK: cannot write ").Add(options.logPath).Text());
        written = false;
    }
    line.Clear();
    if (options.probePath && !OutputFileClose(kProbeFile)) {
        ErrorPrint(line.Add("DCCHECK: cannot write ").Add(options.probePath).Text());
        written = false;
    }
    return written;
}

}  // namespace

int RunCheck(const CheckOptions& options) {
    run = &options;
    if (!OpenFiles(options)) return kCheckUnusable;
    for (uint8_t& byte : controller) byte = 0;
    FarPtr block = FarAddress(controller, sizeof controller);
    Registers r = CallVbe(kVbeGetControllerInfo, 0, 0, 0, block, kAx);
    bool vesa = r.ax == kVbeOk && SameBytes(controller, reinterpret_cast<const uint8_t*>("VESA"), 4);
    uint16_t version = uint16_t(controller[4] | controller[5] << 8);
    uint32_t memoryBytes = uint32_t(controller[0x12] | controller[0x13] << 8) * 65536;
    FarPtr list = {uint16_t(controller[0x0E] | controller[0x0F] << 8),
                   uint16_t(controller[0x10] | controller[0x11] << 8)};
    uint16_t listed = 0;
    for (uint16_t i = 0; vesa && i < 128; ++i) {
        uint8_t pair[2];
        FarRead(list.segment, uint16_t(list.offset + 2 * i), pair, 2);
        uint16_t number = uint16_t(pair[0] | pair[1] << 8);
        if (number == 0xFFFF) break;
        modeList[listed++] = number;
    }
    Line line;
    line.Add("DCCHECK BEGIN  dctest ").Add(kCheckVersion);
    if (vesa) {
        line.Add(", VBE ").Decimal(version >> 8).Add(".").Decimal(version & 0xFF).Add(", ")
            .Decimal(memoryBytes / 1024).Add(" KB, ").Decimal(listed).Add(" modes listed");
        Line oem;
        ReadOemString(controller, oem);
        if (!oem.Empty()) line.Add(", ").Add(oem.Text());
    }
    Emit(line, Verdict::kMarker);
    if (options.probePath) {
        WriteProbe();
        line.Clear();
        Emit(line.Add("bios.probe  INFO  mode information written to ").Add(options.probePath), Verdict::kInfo);
    }
    if (!vesa) {
        line.Clear();
        Emit(line.Add("bios.controller-information  FAIL  no VESA BIOS (VBE 00h returned AX=").Hex(r.ax, 4).Add("h)"),
             Verdict::kFail);
        line.Clear();
        Emit(line.Add("DCCHECK END  0 modes: 0 passed, 0 failed, 0 unverified, 0 skipped"), Verdict::kMarker);
        CloseFiles(options);
        return kCheckUnusable;
    }

    r = CallVbe(kVbeGetMode, 0, 0, 0, NoBuffer(), kAx | kBx);
    uint16_t startMode = r.ax == kVbeOk ? r.bx : 0x0003;

    const uint16_t* modes = options.modeCount ? options.modes : modeList;
    uint16_t count = options.modeCount ? options.modeCount : listed;
    uint16_t passed = 0, failed = 0, unverified = 0, skipped = 0;
    for (uint16_t i = 0; i < count; ++i) {
        PollBreak();
        switch (CheckOneMode(modes[i], memoryBytes)) {
            case Outcome::kPassed: ++passed; break;
            case Outcome::kFailed: ++failed; break;
            case Outcome::kUnverified: ++unverified; break;
            case Outcome::kSkipped: ++skipped; break;
        }
    }
    // Once, at the end: in DOSBox a text mode set between two modes lost
    // one scanline of the next mode's first stage now and then.
    SetStartMode(startMode);
    line.Clear();
    line.Add("DCCHECK END  ").Decimal(count).Add(" modes: ").Decimal(passed).Add(" passed, ").Decimal(failed)
        .Add(" failed, ").Decimal(unverified).Add(" unverified, ").Decimal(skipped).Add(" skipped");
    Emit(line, Verdict::kMarker);
    // A verdict whose record was lost is no verdict.
    if (!CloseFiles(options)) return kCheckUnusable;
    if (failed) return kCheckFailed;
    if (unverified) return kCheckUnverified;
    return passed ? kCheckPassed : kCheckNothing;
}
