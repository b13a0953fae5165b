// The cases of each mode, in order, and the run over the modes.
#include "../gfx/gfx.h"
#include "../platform/check_platform.h"
#include "../platform/common/text.h"
#include "../platform/console.h"
#include "../platform/far.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"
#include "../platform/video_mode.h"
#include "display.h"
#include "display_platform.h"
#include "picture.h"

namespace {

const uint16_t kStartX = 8, kStartY = 1;  // one line down, some pixels right
const uint16_t kBelowScreen = 2;          // lines a start one line down and 8 pixels right can show
const uint8_t kTurn = 85;                 // a palette read back is set again, entry j + kTurn as entry j

enum class Result { kReady, kFail, kSkip };

struct Bios {
    uint16_t version;
    uint32_t memoryBytes;
    bool dacSwitches;    // capabilities bit 0: the DAC can be set to 8 bits
    bool paletteByVbe;   // bit 1 (not VGA compatible) or 2 (blank in 4F09): 4F09 is there
};

struct Mode {
    uint16_t number;
    PictureMode picture;
};

Bios bios;
uint8_t controller[512];
ModeInfoBlock info;
uint8_t entries[256 * 4];  // 4F09's blue, green, red, alignment
uint8_t dacBlock[256 * 3];  // 1012h's red, green, blue

Registers CallVbe(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0, const void* buffer = nullptr,
                  uint16_t size = 0) {
    Registers r = {};
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    if (buffer != nullptr) {
        FarPtr far = FarAddress(buffer, size);
        r.es = far.segment, r.di = far.offset;
    }
    CallInterrupt(0x10, r);
    return r;
}

// A call that did not answer 004Fh. A function the BIOS does not have to
// offer (07h, 08h, 09h) is then not offered, unless the capabilities claim
// it; a required one, or one claimed, is refused.
Result Unanswered(Line& detail, const char* call, uint16_t ax, bool required) {
    detail.Add(call).Add(required ? " refused (AX=" : " not offered (AX=").Hex(ax, 4).Add("h)");
    return required ? Result::kFail : Result::kSkip;
}

// The mode set afresh: display start 0, the BIOS's palette, window A at 0.
Result SetMode(const Mode& mode, Line& detail) {
    GfxSetMode(mode.number);
    if (!GfxModeSet()) {
        detail.Add("4F02 refused the mode");
        return Result::kFail;
    }
    if (!GfxModeServed()) {
        detail.Add("no window A the graphics module can draw through");
        return Result::kSkip;
    }
    return Result::kReady;
}

// The DAC at 6 bits where it can switch: the width after a mode set need not
// be 6 on every BIOS.
Result DacTo6(Line& detail) {
    if (!bios.dacSwitches) return Result::kReady;
    Registers r = CallVbe(kVbeDacFormat, 0x0600);
    if (r.ax != kVbeOk) return Unanswered(detail, "4F08 (6 bits)", r.ax, true);
    return Result::kReady;
}

// The 256 entries through 4F09: BL 00h sets them, 01h gets them.
Result VbePalette(uint8_t subfunction, Line& detail) {
    Registers r = CallVbe(kVbePalette, subfunction, 256, 0, entries, sizeof entries);
    if (r.ax == kVbeOk) return Result::kReady;
    return Unanswered(detail, subfunction == 0x01 ? "4F09 (get)" : "4F09 (set)", r.ax, bios.paletteByVbe);
}

void FillEntries(Palette palette, uint8_t bits) {
    for (uint16_t k = 0; k < 256; ++k) {
        uint8_t rgb[3];
        PaletteEntry(palette, uint8_t(k), bits, rgb);
        uint8_t* e = &entries[4 * k];
        e[0] = rgb[2], e[1] = rgb[1], e[2] = rgb[0], e[3] = 0;
    }
}

// Entry j gets what entry j + kTurn held: a palette set again from what was
// read back shows whether the read gave what was set.
void TurnEntries() {
    static uint8_t turned[sizeof entries];
    for (uint16_t i = 0; i < sizeof entries; ++i) turned[i] = entries[uint16_t(i + 4 * kTurn) % sizeof entries];
    for (uint16_t i = 0; i < sizeof entries; ++i) entries[i] = turned[i];
}

// The 256 entries through the DAC's ports, from index 0 on.
void WriteDac() {
    DacPortOut(kDacWriteIndex, 0);
    for (uint16_t k = 0; k < 256; ++k) {
        const uint8_t* e = &entries[4 * k];
        DacPortOut(kDacData, e[2]);
        DacPortOut(kDacData, e[1]);
        DacPortOut(kDacData, e[0]);
    }
}

// ---- The cases. Each sets its mode and makes the change only the screen
// shows, which the picture drawn afterwards does not undo; detail gets what
// a reader needs to draw the screen again.

Result ShowDisplayStart(const Mode& mode, Line& detail) {
    if (mode.picture.lines < mode.picture.height + kBelowScreen) {
        detail.Add("video memory holds no two lines below the screen");
        return Result::kSkip;
    }
    Result result = SetMode(mode, detail);
    if (result != Result::kReady) return result;
    if (mode.picture.bitsPerPixel == 8) {
        if ((result = DacTo6(detail)) != Result::kReady) return result;
        for (uint16_t k = 0; k < 256; ++k) PaletteEntry(Palette::kIndexColours, uint8_t(k), 6, &dacBlock[3 * k]);
        GfxSetDacBlock(FarAddress(dacBlock, sizeof dacBlock), 0, 256);
    }
    Registers r = CallVbe(kVbeDisplayStart, 0x0000, kStartX, kStartY);
    if (r.ax != kVbeOk) return Unanswered(detail, "4F07", r.ax, false);
    detail.Add("start ").Decimal(kStartX).Add(",").Decimal(kStartY);
    if (mode.picture.bitsPerPixel == 8) detail.Add(", dac 6 bits");
    return Result::kReady;
}

Result ShowPaletteVbe(const Mode& mode, Line& detail) {
    Result result = SetMode(mode, detail);
    if (result != Result::kReady) return result;
    uint8_t bits = 6;
    if (bios.dacSwitches) {
        Registers r = CallVbe(kVbeDacFormat, 0x0800);
        if (r.ax != kVbeOk) return Unanswered(detail, "4F08 (8 bits)", r.ax, true);
        bits = HighByte(r.bx) >= 8 ? 8 : 6;  // the width the BIOS set
    }
    if (bios.version < 0x0200) {
        detail.Add("4F09 not offered (VBE ").Decimal(bios.version >> 8).Add(".").Decimal(bios.version & 0xFF)
            .Add(", before 2.0)");
        return Result::kSkip;
    }
    FillEntries(Palette::kVbe, bits);
    if ((result = VbePalette(0x00, detail)) != Result::kReady) return result;
    for (uint8_t& byte : entries) byte = 0;
    if ((result = VbePalette(0x01, detail)) != Result::kReady) return result;
    TurnEntries();
    if ((result = VbePalette(0x00, detail)) != Result::kReady) return result;
    detail.Add("dac ").Decimal(bits).Add(" bits, set, read back and set turned by ").Decimal(kTurn)
        .Add(" through 4F09");
    return Result::kReady;
}

Result ShowPalettePorts(const Mode& mode, Line& detail) {
    Result result = SetMode(mode, detail);
    if (result != Result::kReady) return result;
    if ((result = DacTo6(detail)) != Result::kReady) return result;
    FillEntries(Palette::kPorts, 6);
    WriteDac();
    DacPortOut(kDacReadIndex, 0);
    for (uint16_t k = 0; k < 256; ++k) {
        uint8_t* e = &entries[4 * k];
        e[2] = DacPortIn(kDacData), e[1] = DacPortIn(kDacData), e[0] = DacPortIn(kDacData);
    }
    TurnEntries();
    WriteDac();
    detail.Add("dac 6 bits, written, read back and written turned by ").Decimal(kTurn).Add(" through the ports");
    return Result::kReady;
}

struct CaseRow {
    const char* check;
    bool paletteOnly;  // 8 bits per pixel
    Result (*show)(const Mode& mode, Line& detail);
};

const CaseRow kCases[] = {
    {"display-start", false, ShowDisplayStart},
    {"display-palette-vbe", true, ShowPaletteVbe},
    {"display-palette-ports", true, ShowPalettePorts},
};

// ---- The lines.

uint16_t ready, failed, skipped;

void Print(const Line& line) {
    ConsolePrint(line.Text());
    ConsolePrint("\n");
}

// The case's line. For a case shown, its text comes before the picture and
// its end after it: a console that is the screen (the boot disk's) draws the
// text, which the picture then covers, so that the line ends once the screen
// is ready. Then the key wait.
void Report(const Mode& mode, const char* check, Result result, const Line& geometry, const Line& detail) {
    static const char* const kWords[] = {"READY", "FAIL", "SKIP"};
    Line id, line;
    id.Hex(mode.number, 3).Add("h.").Add(check);
    line.Add(id.Text()).Add("  ").Add(kWords[int(result)]).Add("  ").Add(geometry.Text());
    if (!detail.Empty()) line.Add("  ").Add(detail.Text());
    ConsolePrint(line.Text());
    ++(result == Result::kReady ? ready : result == Result::kFail ? failed : skipped);
    if (result == Result::kReady) {
        // Window A where the module left it, in case the BIOS drew the text through it.
        CallVbe(kVbeWindowControl, 0x0000, 0, 0);
        DrawPicture(mode.picture);
    }
    ConsolePrint("\n");
    if (result != Result::kReady) return;
    ScreenReady(id.Text());
    WaitKey();
}

// Why a mode cannot show the picture, or null.
const char* NotDrawable() {
    if ((info.ModeAttributes & 0x11) != 0x11) {
        return info.ModeAttributes & 0x01 ? "not a graphics mode" : "reported as not supported";
    }
    uint8_t bits = info.BitsPerPixel;
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24) return "the picture is drawn at 8, 15, 16 and 24 bits";
    if (info.BytesPerScanLine == 0) return "no bytes per scan line";
    // The picture must cover the screen, or part of what shows would be unknown.
    if (uint32_t(info.BytesPerScanLine) * info.YResolution > bios.memoryBytes) {
        return "the page does not fit the memory 4F00 reports";
    }
    return nullptr;
}

// A mode's cases; a mode that cannot show them gets one line for the first.
void ShowMode(uint16_t number) {
    Mode mode = {};
    mode.number = number;
    Line geometry, detail;
    geometry.Add("?x?x?");
    if (number < 0x100) {
        Report(mode, kCases[0].check, Result::kSkip, geometry, detail.Add("not a VESA mode number"));
        return;
    }
    for (uint16_t i = 0; i < sizeof info; ++i) reinterpret_cast<uint8_t*>(&info)[i] = 0;
    Registers r = CallVbe(kVbeGetModeInfo, 0, number, 0, &info, sizeof info);
    if (r.ax != kVbeOk) {
        Report(mode, kCases[0].check, Unanswered(detail, "4F01", r.ax, true), geometry, detail);
        return;
    }
    geometry.Clear();
    geometry.Decimal(info.XResolution).Add("x").Decimal(info.YResolution).Add("x").Decimal(info.BitsPerPixel);
    if (const char* why = NotDrawable()) {
        Report(mode, kCases[0].check, Result::kSkip, geometry, detail.Add(why));
        return;
    }
    PictureMode& p = mode.picture;
    p.width = info.XResolution, p.height = info.YResolution, p.bytesPerLine = info.BytesPerScanLine;
    p.bitsPerPixel = info.BitsPerPixel;
    uint32_t fit = bios.memoryBytes / p.bytesPerLine;
    p.lines = uint16_t(fit < uint32_t(p.height) + kBelowScreen ? fit : p.height + kBelowScreen);
    for (const CaseRow& row : kCases) {
        if (row.paletteOnly && p.bitsPerPixel != 8) continue;
        PollBreak();
        detail.Clear();
        Result result = row.show(mode, detail);
        Report(mode, row.check, result, geometry, detail);
    }
}

uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

}  // namespace

int RunDisplay(const DisplayOptions& options) {
    ready = failed = skipped = 0;
    for (uint8_t& byte : controller) byte = 0;
    controller[0] = 'V', controller[1] = 'B', controller[2] = 'E', controller[3] = '2';
    Registers r = CallVbe(kVbeGetControllerInfo, 0, 0, 0, controller, sizeof controller);
    bool vesa = r.ax == kVbeOk && controller[0] == 'V' && controller[1] == 'E' && controller[2] == 'S' &&
                controller[3] == 'A';
    Line line;
    line.Add("DISPLAY BEGIN  dctest ").Add(DCTEST_VERSION);
    if (!vesa) {
        Print(line);
        line.Clear();
        Print(line.Add("bios.controller-information  FAIL  no VESA BIOS (VBE 00h returned AX=").Hex(r.ax, 4).Add("h)"));
        line.Clear();
        Print(line.Add("DISPLAY END  1 cases: 0 ready, 1 failed, 0 skipped"));
        return kDisplayUnusable;
    }
    bios.version = Word(controller + 4);
    bios.dacSwitches = controller[0x0A] & 0x01;
    bios.paletteByVbe = controller[0x0A] & 0x06;
    bios.memoryBytes = uint32_t(Word(controller + 0x12)) * 65536;
    line.Add(", VBE ").Decimal(bios.version >> 8).Add(".").Decimal(bios.version & 0xFF).Add(", ")
        .Decimal(bios.memoryBytes / 1024).Add(" KB, DAC ").Add(bios.dacSwitches ? "of 6 or 8 bits" : "of 6 bits");
    Print(line);

    static uint16_t listed[256];
    uint16_t count = options.modeCount;
    const uint16_t* modes = options.modes;
    if (count == 0) {
        FarPtr list = {Word(controller + 0x0E), Word(controller + 0x10)};
        for (uint16_t i = 0; i < 256; ++i) {
            uint8_t pair[2];
            FarRead(list.segment, uint16_t(list.offset + 2 * i), pair, 2);
            if (Word(pair) == 0xFFFF) break;
            listed[count++] = Word(pair);
        }
        modes = listed;
    }
    r = CallVbe(kVbeGetMode, 0);
    uint16_t startMode = r.ax == kVbeOk ? r.bx : 0x0003;
    for (uint16_t i = 0; i < count; ++i) ShowMode(modes[i]);
    SetVideoMode(startMode);
    line.Clear();
    line.Add("DISPLAY END  ").Decimal(ready + failed + skipped).Add(" cases: ").Decimal(ready).Add(" ready, ")
        .Decimal(failed).Add(" failed, ").Decimal(skipped).Add(" skipped");
    Print(line);
    if (failed) return kDisplayFailed;
    return ready ? kDisplayShown : kDisplayNothing;
}
