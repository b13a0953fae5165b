// scan-line (VBE 06h): get (BL=01h) agrees with the mode information; a
// wider line set in pixels (BL=00h) and in bytes (BL=02h, VBE 2.0) and the
// maximum (BL=03h) give bytes, pixels and scan lines that agree with each
// other and with the memory; and stage 1's pixels in its top rows, drawn
// again at the wider line, give the CRC those rows have at the mode's own,
// since the visible pixels do not depend on the line. The mode is set again
// afterwards.
#include "../gfx/gfx.h"
#include "../patterns/patterns.h"
#include "check.h"
#include "checker.h"
#include "vbe_call.h"

namespace {

const uint16_t kWider = 8;  // pixels more than the mode's width

struct LineLength {
    uint16_t bytes, pixels, lines;
};

// A pixel's bits in a line's bytes (one bit a plane in planar modes).
uint8_t PixelBits() { return mode.info.MemoryModel == 3 ? 1 : mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel; }

// The memory behind each line's bytes: a plane's share in planar modes.
uint32_t LineMemory() {
    uint8_t planes = mode.info.MemoryModel == 3 && mode.info.NumberOfPlanes > 1 ? mode.info.NumberOfPlanes : 1;
    return bios.memoryBytes / planes;
}

// A message about subfunction sub begins "06h BL=<sub>h".
Line& About(Line& what, uint8_t sub) { return what.Add("06h BL=").Hex(sub, 2).Add("h"); }

bool Call(uint8_t sub, uint16_t cx, LineLength& out, Finding& f) {
    Registers r = CallVbe(kVbeScanLineLength, sub, cx, 0, NoBuffer(), kAx | kBx | kCx | kDx);
    if (r.ax == kVbeOk) {
        out = {r.bx, r.cx, r.dx};
        return true;
    }
    Line what;
    f.Fail(About(what, sub).Add(" returned AX=").Hex(r.ax, 4).Add("h"));
    return false;
}

// An answer as "<BX> bytes (BX), <CX> pixels (CX), <DX> lines (DX)".
Line& Lengths(Line& what, const LineLength& l) {
    return what.Decimal(l.bytes).Add(" bytes (BX), ").Decimal(l.pixels).Add(" pixels (CX), ").Decimal(l.lines)
        .Add(" lines (DX)");
}

// Bytes and pixels agree, and (but for the maximum) the scan lines with the memory.
void Agrees(const LineLength& l, uint8_t sub, Finding& f) {
    Line what;
    uint32_t pixels = l.bytes ? uint32_t(l.bytes) * 8 / PixelBits() : 0;
    if (l.bytes == 0 || l.pixels != pixels) {
        f.Fail(Lengths(About(what, sub).Add(" gives "), l).Add(": pixels and bytes disagree"));
        return;
    }
    if (sub == 0x03) return;
    uint32_t lines = LineMemory() / l.bytes;
    if (lines > 0xFFFF) lines = 0xFFFF;
    if (l.lines != lines) {
        f.Fail(About(what, sub).Add(": ").Decimal(l.lines).Add(" scan lines (DX), the ")
                   .Decimal(bios.memoryBytes / 1024).Add(" KB hold ").Decimal(lines).Add(" of ").Decimal(l.bytes)
                   .Add(" bytes"));
    }
}

bool Same(const LineLength& a, const LineLength& b) {
    return a.bytes == b.bytes && a.pixels == b.pixels && a.lines == b.lines;
}

// Get after a set reports what the set did.
void GetAgrees(const LineLength& set, uint8_t sub, Finding& f) {
    LineLength got;
    if (!Call(0x01, 0, got, f) || Same(got, set)) return;
    Line what;
    About(what, sub).Add(", then BL=01h gives ");
    f.Fail(Lengths(Lengths(what, got).Add("; the set gave "), set));
}

// Sets a line of asked pixels (BL=00h) or bytes (BL=02h): at least that
// wide, bytes and pixels agreeing, and get saying the same.
bool SetAtLeast(uint8_t sub, uint16_t asked, LineLength& set, Finding& f) {
    if (!Call(sub, asked, set, f)) return false;
    uint16_t got = sub == 0x00 ? set.pixels : set.bytes;
    if (got < asked) {
        Line what;
        f.Fail(About(what, sub).Add(" asked for ").Decimal(asked).Add(sub == 0x00 ? " pixels" : " bytes")
                   .Add(", set ").Decimal(got));
    }
    Agrees(set, sub, f);
    GetAgrees(set, sub, f);
    return true;
}

// Stage 1's scatter as the depth sequence draws it, with only the pixels
// that land in the rows read back stored: the same generator from the same
// seed, the same order (a pixel drawn twice keeps its last colour). The
// others would cost a window move each and show nowhere. Keep in step with
// RandomScatter.
int16_t StepOnly(int16_t) { return NextRandom(); }

void ScatterTopRows() {
    int16_t level = mode.bitsPerPixel == 24 ? 255 : 31;
    int16_t green = int16_t(level + (mode.bitsPerPixel == 16 ? 31 : 0));
    SeedRandom(1958);
    for (uint16_t i = 0; i < 5000; ++i) {
        int16_t col = int16_t(Random(int16_t(mode.width - 1)) + 1);
        int16_t row = int16_t(Random(int16_t(mode.height - 1)) + 1);
        bool shown = row < int16_t(TopRows());
        // A colour not drawn needs the generator's steps only, not their scaling.
        int16_t (*draw)(int16_t) = shown ? Random : StepOnly;
        uint8_t rgb[3];
        for (uint8_t c = 0; c < 3; ++c) rgb[c] = uint8_t(draw(c == 1 ? green : level));
        if (shown) GfxPutPixel(uint16_t(row), uint16_t(col), rgb[0], rgb[1], rgb[2]);
    }
    CheckStageEnd();
}

// Stage 1 at a line of wide pixels: its top rows against theirs at the
// mode's own line. (All three stages in full again would double the time a
// mode takes; stage 1's top rows alone move the window least, measured on
// Bochs and counted on DOS.)
void FirstStageAtWiderLine(uint16_t wide, Finding& f) {
    uint32_t own = mode.topCrc[0], ownTicks = mode.readTicks;
    LineLength line;
    if (!Call(0x00, wide, line, f)) return;
    // The rows compared black, as a mode set leaves them (which would undo the line).
    gfxState.bytesPerLine = mode.bytesPerLine = line.bytes;
    SetWindow(0, 0);
    gfxState.curWindow = 0;
    GfxFillRect(0, 0, mode.width, TopRows(), 0, 0, 0);
    WatchStale();  // the module's own window moves
    mode.position[0] = mode.position[1] = kUnknownPosition;
    mode.stages = 0;
    mode.topOnly = true;
    ScatterTopRows();
    mode.topOnly = false;
    mode.position[0] = kUnknownPosition;
    if (mode.topCrc[0] != own) {
        Line what;
        f.Fail(what.Add("stage 1 at ").Decimal(line.bytes).Add(" bytes a line: its first quarter of rows crc ")
                   .Hex(mode.topCrc[0], 8).Add(", expected ").Hex(own, 8));
    }
    mode.topCrc[0] = own;
    mode.stages = 3;
    mode.readTicks = ownTicks;
    mode.bytesPerLine = mode.info.BytesPerScanLine;
}

}  // namespace

static void CheckLines(Finding& finding);

void CheckScanLine(Finding f[]) {
    CheckLines(f[0]);
    // The mode set again, its own line back (the memory kept, as clearing it
    // serves no one; a BIOS that refuses the bit gets the plain set). The
    // module, which the timer's fill draws with, then has window A at 0.
    Registers r = CallVbe(kVbeSetMode, uint16_t(mode.number | kModeKeepMemory), 0, 0, NoBuffer(), kAx);
    if (r.ax != kVbeOk) CallVbe(kVbeSetMode, mode.number, 0, 0, NoBuffer(), kAx);
    gfxState.bytesPerLine = mode.bytesPerLine = mode.info.BytesPerScanLine;
    gfxState.curWindow = 0;
    mode.position[0] = mode.position[1] = kUnknownPosition;
}

static void CheckLines(Finding& finding) {
    if (bios.version < 0x0101) return finding.Skip("VBE 1.0 has no function 06h");
    Line what;
    LineLength own;
    if (!Call(0x01, 0, own, finding)) return;
    if (own.bytes != mode.bytesPerLine) {
        finding.Fail(About(what, 0x01).Add(": ").Decimal(own.bytes).Add(" bytes a line, VBE 01h says ")
                         .Decimal(mode.bytesPerLine));
    }
    Agrees(own, 0x01, finding);

    uint16_t wide = uint16_t(mode.width + kWider);
    uint32_t wideBytes = (uint32_t(wide) * PixelBits() + 7) / 8;
    LineLength set = {};
    if (wideBytes * mode.height > LineMemory() || wideBytes > 0xFFFF) {
        finding.Note("no room for a wider line");
    } else if (SetAtLeast(0x00, wide, set, finding)) {
        if (bios.version >= 0x0200) {
            uint16_t bytes = uint16_t(set.bytes + 64);
            LineLength inBytes;
            if (uint32_t(bytes) * mode.height <= LineMemory()) SetAtLeast(0x02, bytes, inBytes, finding);
            LineLength longest;
            if (Call(0x03, 0, longest, finding)) {
                Agrees(longest, 0x03, finding);
                what.Clear();
                if (longest.bytes < set.bytes) {
                    finding.Fail(About(what, 0x03).Add(": at most ").Decimal(longest.bytes).Add(" bytes a line, yet ")
                                     .Decimal(set.bytes).Add(" were set"));
                }
            }
        }
        if (!(mode.have & kNeedStages) || mode.stages < 3) return;
        // Against a wrong picture a right one would fail.
        if (!mode.firstStageRight) return finding.Note("stage 1 is wrong at the mode's own line: not drawn again");
        if (TopRows() == 0) return finding.Note("too few rows to draw stage 1 again");
        FirstStageAtWiderLine(wide, finding);
    }
}

