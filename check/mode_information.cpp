// mode-information: the block VBE 01h gives, field by field (a field that
// makes no sense fails by its name, and nothing is ever written through
// it), then the mode set by VBE 02h and reported by 03h. It tells the later
// checks what they may rely on (mode.have).
#include "check.h"
#include "mode_context.h"
#include "vbe_call.h"

namespace {

const uint8_t kPresent = 0x01, kReadable = 0x02, kWritable = 0x04;
const uint16_t kGraphics = 0x10, kSupported = 0x01, kNoWindows = 0x40;
const uint8_t kPlanar = 3, kPackedPixel = 4, kDirectColour = 6;

// Past the 256 bytes VBE 01h may fill.
const uint16_t kGuardBytes = 16;
const uint8_t kGuard = 0xA5;

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A window's segment and size inside the VGA aperture A000h-BFFFh, where
// video memory shows in real mode.
bool InAperture(uint16_t segment, uint16_t sizeKb) {
    uint32_t start = uint32_t(segment) * 16;
    return start >= 0xA0000 && start + uint32_t(sizeKb) * 1024 <= 0xC0000;
}

struct Channel {
    const char* name;
    uint8_t size, position;
};

void AddMasks(Line& into, const ModeInfoBlock& info) {
    into.Add("R").Decimal(info.RedMaskSize).Add("@").Decimal(info.RedFieldPosition);
    into.Add(" G").Decimal(info.GreenMaskSize).Add("@").Decimal(info.GreenFieldPosition);
    into.Add(" B").Decimal(info.BlueMaskSize).Add("@").Decimal(info.BlueFieldPosition);
}

// The masks of a direct-colour mode against its depth; the layouts DCTEST
// draws at 15, 16 and 24 bits.
void AuditMasks(const ModeInfoBlock& info, Finding& f) {
    uint8_t bits = info.BitsPerPixel;
    uint8_t storage = bits == 15 ? 16 : bits;
    const Channel channels[] = {{"red", info.RedMaskSize, info.RedFieldPosition},
                                {"green", info.GreenMaskSize, info.GreenFieldPosition},
                                {"blue", info.BlueMaskSize, info.BlueFieldPosition},
                                {"reserved", info.RsvdMaskSize, info.RsvdFieldPosition}};
    uint32_t taken = 0;
    uint16_t colourBits = 0;
    Line what;
    for (uint8_t c = 0; c < 4; ++c) {
        const Channel& ch = channels[c];
        what.Clear();
        if (ch.size == 0) {
            if (c < 3) f.Fail(what.Add("no ").Add(ch.name).Add(" mask"));
            continue;
        }
        if (uint16_t(ch.position + ch.size) > storage) {
            AddMasks(what.Add("masks "), info);
            f.Fail(what.Add(": ").Add(ch.name).Add(" reaches past ").Decimal(storage).Add(" bits"));
            return;
        }
        uint32_t bitsOf = ((uint32_t(1) << ch.size) - 1) << ch.position;
        if (taken & bitsOf) {
            AddMasks(what.Add("masks "), info);
            f.Fail(what.Add(": ").Add(ch.name).Add(" overlaps another"));
            return;
        }
        taken |= bitsOf;
        if (c < 3) colourBits = uint16_t(colourBits + ch.size);
    }
    what.Clear();
    if (bits != 32 && colourBits != bits) {
        AddMasks(what.Add("masks "), info);
        f.Fail(what.Add(" make ").Decimal(colourBits).Add(" bits, BitsPerPixel ").Decimal(bits));
        return;
    }
    const uint8_t kStandard[3][6] = {{5, 10, 5, 5, 5, 0}, {5, 11, 6, 5, 5, 0}, {8, 16, 8, 8, 8, 0}};
    const uint8_t* want = bits == 15 ? kStandard[0] : bits == 16 ? kStandard[1] : bits == 24 ? kStandard[2] : nullptr;
    if (want && (info.RedMaskSize != want[0] || info.RedFieldPosition != want[1] || info.GreenMaskSize != want[2] ||
                 info.GreenFieldPosition != want[3] || info.BlueMaskSize != want[4] ||
                 info.BlueFieldPosition != want[5])) {
        AddMasks(what.Add("masks "), info);
        f.Warn(what.Add(": not the layout DCTEST draws in"));
    }
}

// The windows: at least one, each inside the VGA aperture, one size and
// granularity the module can use.
void AuditWindows(const ModeInfoBlock& info, Finding& f) {
    Line what;
    bool a = info.WinAAttributes & kPresent, b = info.WinBAttributes & kPresent;
    if (!a && !b) {
        f.Fail("window A absent and no window B, though the mode offers windowed memory");
        return;
    }
    if (!IsPowerOfTwo(info.WinSize) || info.WinSize > 64) {
        f.Fail(what.Add("WinSize ").Decimal(info.WinSize).Add(" KB not a power of two up to 64"));
        return;
    }
    if (info.WinGranularity == 0 || !IsPowerOfTwo(info.WinGranularity) || info.WinSize % info.WinGranularity != 0) {
        f.Fail(what.Add("WinGranularity ").Decimal(info.WinGranularity).Add(" KB does not divide the ")
                   .Decimal(info.WinSize).Add(" KB window"));
    }
    const uint16_t segments[2] = {info.WinASegment, info.WinBSegment};
    const bool present[2] = {a, b};
    for (uint8_t w = 0; w < 2; ++w) {
        if (!present[w] || InAperture(segments[w], info.WinSize)) continue;
        what.Clear();
        f.Fail(what.Add(w ? "WinBSegment " : "WinASegment ").Hex(segments[w], 4)
                   .Add("h: the window lies outside video memory A000h-BFFFh"));
    }
    uint8_t rights = uint8_t((a ? info.WinAAttributes : 0) | (b ? info.WinBAttributes : 0));
    if (!(rights & kWritable)) f.Fail("no window is writable");
}

void AuditGeometry(const ModeInfoBlock& info, Finding& f) {
    Line what;
    if (info.XResolution == 0 || info.YResolution == 0) {
        f.Fail(what.Add(info.XResolution == 0 ? "XResolution 0" : "YResolution 0"));
        return;
    }
    uint8_t bits = info.BitsPerPixel;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
        f.Fail(what.Add("BitsPerPixel ").Decimal(bits).Add(" is no depth"));
        return;
    }
    uint8_t planes = info.NumberOfPlanes ? info.NumberOfPlanes : 1;
    uint32_t rowBytes = (uint32_t(info.XResolution) * (bits == 15 ? 16 : bits) / planes + 7) / 8;
    if (info.BytesPerScanLine < rowBytes) {
        f.Fail(what.Add("BytesPerScanLine ").Decimal(info.BytesPerScanLine).Add(" below a row of ").Decimal(rowBytes));
    }
    uint8_t model = info.MemoryModel;
    bool noMasks = info.RedMaskSize == 0 && info.GreenMaskSize == 0 && info.BlueMaskSize == 0;
    what.Clear();
    if (model == kDirectColour) {
        AuditMasks(info, f);
    } else if (model == kPackedPixel && bits >= 15) {
        // Old BIOSes give their direct-colour modes as packed pixels.
        if (noMasks) {
            f.Warn("packed pixel without masks (an old BIOS)");
        } else {
            f.Warn(what.Add("memory model 4 (packed pixel) at ").Decimal(bits).Add(" bits, not 6 (direct colour)"));
            AuditMasks(info, f);
        }
    } else if (model == 0) {
        f.Fail("memory model 0 (text) in a graphics mode");
    }
}

// What is worth knowing of a mode that passes: padded lines, a granularity
// below the window size.
void AddNotes(const ModeInfoBlock& info, Finding& f) {
    Line what;
    uint8_t bits = info.BitsPerPixel, model = info.MemoryModel;
    uint32_t rowBytes = uint32_t(info.XResolution) * (bits == 15 ? 16 : bits) / 8;
    if (rowBytes < info.BytesPerScanLine && (model == kPackedPixel || model == kDirectColour)) {
        f.Note(what.Add("padded lines: ").Decimal(info.BytesPerScanLine).Add(" bytes for ").Decimal(rowBytes));
    }
    what.Clear();
    if (info.WinGranularity != 0 && info.WinGranularity < info.WinSize) {
        f.Note(what.Add("granularity ").Decimal(info.WinGranularity).Add(" KB below the ").Decimal(info.WinSize)
                   .Add(" KB window"));
    }
}

// Which windows the checks write and read through, and what they may rely on.
void Decide(const ModeInfoBlock& info) {
    uint8_t a = (info.WinAAttributes & kPresent) ? info.WinAAttributes : 0;
    uint8_t b = (info.WinBAttributes & kPresent) ? info.WinBAttributes : 0;
    WindowRef windowA = {0, info.WinASegment}, windowB = {1, info.WinBSegment};
    bool writes = (a | b) & kWritable, reads = (a | b) & kReadable;
    mode.write = (a & kWritable) ? windowA : windowB;
    mode.read = (a & kReadable) ? windowA : windowB;
    uint8_t model = info.MemoryModel;
    bool bytes = (model == kPackedPixel || model == kDirectColour) && info.BitsPerPixel >= 8;
    uint16_t& have = mode.have;
    have = kNeedModeSet;
    if (bytes && writes && reads) have |= kNeedPixels;
    mode.noPixels = model == kPlanar        ? "planar memory: its mode information is audited only"
                    : !bytes                ? "pixels of this memory model or depth are not read back"
                    : !writes               ? "no writable window"
                                            : "no readable window";
    if (bytes && (b & (kReadable | kWritable)) == (kReadable | kWritable)) have |= kNeedWindowB;
    if (bytes && a && b && (((a & kWritable) && (b & kReadable)) || ((b & kWritable) && (a & kReadable)))) {
        have |= kNeedTwoWindows;
    }
    if (info.WinFuncPtr != 0) have |= kNeedWindowFunction;
    uint8_t bits = info.BitsPerPixel;
    if ((bits == 15 || bits == 16 || bits == 24) && (a & kWritable) && (have & kNeedPixels)) have |= kNeedStages;
    if (bits == 8 && model == kPackedPixel) have |= kNeedEightBits;
}

}  // namespace

void CheckModeInformation(Finding f[]) {
    Finding& finding = f[0];
    Line what;
    uint8_t block[256 + kGuardBytes];  // on the stack: DOS's one segment has no room to keep it
    for (uint16_t i = 0; i < sizeof block; ++i) block[i] = i < 256 ? 0 : kGuard;
    Registers r = CallVbe(kVbeGetModeInfo, 0, mode.number, 0, FarAddress(block, sizeof block), kAx);
    if (r.ax != kVbeOk) {
        finding.Fail(what.Add("VBE 01h returned AX=").Hex(r.ax, 4).Add("h"));
        return;
    }
    uint8_t* info = reinterpret_cast<uint8_t*>(&mode.info);
    for (uint16_t i = 0; i < 256; ++i) info[i] = block[i];
    mode.described = true;
    for (uint16_t i = 256; i < sizeof block; ++i) {
        if (block[i] == kGuard) continue;
        finding.Fail(what.Add("VBE 01h wrote past its 256 bytes (byte ").Decimal(i).Add(")"));
        break;
    }
    const ModeInfoBlock& mi = mode.info;
    mode.width = mi.XResolution, mode.height = mi.YResolution, mode.bytesPerLine = mi.BytesPerScanLine;
    mode.bitsPerPixel = mi.BitsPerPixel;
    mode.bytesPerPixel = uint8_t((mi.BitsPerPixel == 15 ? 16 : mi.BitsPerPixel) / 8);
    mode.windowBytes = uint32_t(mi.WinSize) * 1024;
    mode.granuleBytes = uint32_t(mi.WinGranularity) * 1024;
    mode.pageBytes = uint32_t(mi.BytesPerScanLine) * mi.YResolution;
    if (mi.MemoryModel == kPlanar && mi.NumberOfPlanes > 1) mode.pageBytes *= mi.NumberOfPlanes;

    if (!(mi.ModeAttributes & kGraphics)) return finding.Skip("a text mode");
    if (!(mi.ModeAttributes & kSupported)) {
        return finding.Skip("not supported as the hardware is configured (ModeAttributes bit 0)");
    }
    if (bios.version >= 0x0200 && (mi.ModeAttributes & kNoWindows)) {
        return finding.Skip("no windowed memory, a linear frame buffer only (ModeAttributes bit 6)");
    }
    AuditGeometry(mi, finding);
    if (finding.verdict != Verdict::kFail) AuditWindows(mi, finding);
    if (finding.verdict == Verdict::kFail) return;
    AddNotes(mi, finding);
    // A mode listed as supported whose page the memory cannot hold: its
    // information lies, and nothing is drawn (nor any reference computed).
    if (bios.memoryBytes != 0 && mode.pageBytes > bios.memoryBytes) {
        finding.Fail(what.Add("its page of ").Decimal(mode.pageBytes / 1024).Add(" KB does not fit the ")
                         .Decimal(bios.memoryBytes / 1024).Add(" KB of video memory"));
        return;
    }

    r = CallVbe(kVbeSetMode, mode.number, 0, 0, NoBuffer(), kAx);
    if (r.ax != kVbeOk) {
        finding.Fail(what.Add("VBE 02h returned AX=").Hex(r.ax, 4).Add("h for a mode listed as supported"));
        return;
    }
    mode.position[0] = mode.position[1] = kUnknownPosition;
    r = CallVbe(kVbeGetMode, 0, 0, 0, NoBuffer(), kAx | kBx);
    if (r.ax != kVbeOk || (r.bx & 0x3FFF) != (mode.number & 0x3FFF)) {
        finding.Fail(what.Add("VBE 03h reports ").Hex(r.bx, 3).Add("h after VBE 02h set ").Hex(mode.number, 3).Add("h"));
        return;
    }
    Decide(mi);
}
