#include "mode_probe.h"

#include "../far.h"
#include "probe_line.h"

namespace {

uint16_t Word(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

const char* const kClobberNames[] = {"EAX.hi", "EBX.hi", "ECX.hi", "EDX.hi", "ESI.hi",
                                     "EDI.hi", "EBP.hi", "BX",     "CX",     "DX",
                                     "SI",     "DI",     "BP",     "DS",     "ES"};

}  // namespace

uint16_t FormatModeLine(uint16_t mode, const ModeInfoBlock& info, char* text) {
    ProbeLine line{text, 0};
    line.Text("M ");
    line.Hex(mode, 4);
    line.Char(' ');
    line.Decimal(info.XResolution);
    line.Char('x');
    line.Decimal(info.YResolution);
    line.Text(" bpp");
    line.Decimal(info.BitsPerPixel);
    line.Text(" mm");
    line.Decimal(info.MemoryModel);
    line.Text(" attr");
    line.Hex(info.ModeAttributes, 4);
    line.Text(" wa");
    line.Hex(info.WinAAttributes, 2);
    line.Text(" wb");
    line.Hex(info.WinBAttributes, 2);
    line.Text(" gran");
    line.Decimal(info.WinGranularity);
    line.Text(" size");
    line.Decimal(info.WinSize);
    line.Text(" segA");
    line.Hex(info.WinASegment, 4);
    line.Text(" segB");
    line.Hex(info.WinBSegment, 4);
    line.Text(" wf");
    line.Hex(info.WinFuncPtr, 8);
    line.Text(" bpsl");
    line.Decimal(info.BytesPerScanLine);
    line.Text(" pl");
    line.Decimal(info.NumberOfPlanes);
    line.Text(" pages");
    line.Decimal(info.NumberOfImagePages);
    const uint8_t fields[4][2] = {{info.RedMaskSize, info.RedFieldPosition},
                                  {info.GreenMaskSize, info.GreenFieldPosition},
                                  {info.BlueMaskSize, info.BlueFieldPosition},
                                  {info.RsvdMaskSize, info.RsvdFieldPosition}};
    for (int i = 0; i < 4; ++i) {
        line.Char(' ');
        line.Char("RGBX"[i]);
        line.Decimal(fields[i][0]);
        line.Char('@');
        line.Decimal(fields[i][1]);
    }
    line.Text(" dc");
    line.Hex(info.DirectColorModeInfo, 2);
    line.Text(" lfb");
    line.Hex(info.PhysBasePtr, 8);
    line.Text(" lbpsl");
    line.Decimal(info.LinBytesPerScanLine);
    return line.length;
}

uint16_t FormatClobberLine(uint16_t function, uint16_t clobbered, char* text) {
    if (clobbered == 0) return 0;
    ProbeLine line{text, 0};
    line.Text("CLOBBER ");
    line.Hex(function, 4);
    line.Char(':');
    for (unsigned bit = 0; bit < sizeof kClobberNames / sizeof kClobberNames[0]; ++bit) {
        if (clobbered & (1u << bit)) {
            line.Char(' ');
            line.Text(kClobberNames[bit]);
        }
    }
    return line.length;
}

uint16_t RunModeProbe(ProbeCall call, ProbeLineSink sink) {
    // On the stack, which has room for them while the probe runs: a DOS
    // program's one segment has none to keep them. Asked without "VBE2" at
    // its start, as a VBE 1.x program asks: a BIOS may report its modes
    // differently to VBE 2.0 callers (DOSBox adds the linear frame buffer).
    // Room for 512 bytes all the same, which some BIOSes fill.
    uint8_t controllerInfo[512];
    ModeInfoBlock modeInfoBlock;
    uint16_t modeList[kProbeMaxModes];
    char lineText[kProbeLineRoom];
    uint16_t status = 0;
    uint16_t clobbered00 = 0, clobbered01 = 0;

    for (uint8_t& byte : controllerInfo) byte = 0;
    FarPtr infoAddress = FarAddress(controllerInfo, sizeof controllerInfo);
    Registers regs = {};
    regs.ax = kVbeGetControllerInfo;
    regs.es = infoAddress.segment;
    regs.di = infoAddress.offset;
    clobbered00 |= call(regs);
    uint16_t result = regs.ax;
    bool vesa = result == kVbeOk && controllerInfo[0] == 'V' && controllerInfo[1] == 'E' &&
                controllerInfo[2] == 'S' && controllerInfo[3] == 'A';

    ProbeLine line{lineText, 0};
    line.Text("4F00 ax=");
    line.Hex(result, 4);
    line.Text(" sig=");
    for (int i = 0; i < 4; ++i) line.Printable(controllerInfo[i]);
    line.Text(" ver=");
    line.Hex(Word(controllerInfo + 4), 4);
    line.Text(" cap=");
    line.Hex(uint32_t(Word(controllerInfo + 0x0C)) << 16 | Word(controllerInfo + 0x0A), 8);
    line.Text(" mem64k=");
    line.Decimal(Word(controllerInfo + 0x12));
    line.Text(" oem=\"");
    uint16_t oemOffset = Word(controllerInfo + 6), oemSegment = Word(controllerInfo + 8);
    if (vesa && (oemOffset | oemSegment) != 0) {
        for (uint16_t i = 0; i < kProbeOemChars; ++i) {
            uint8_t byte = FarLoad8(oemSegment, uint16_t(oemOffset + i));
            if (byte == 0) break;
            line.Printable(byte);
        }
    }
    line.Char('"');
    Emit(sink, line);

    uint16_t modes = 0;
    if (vesa) {
        uint16_t listOffset = Word(controllerInfo + 0x0E), listSegment = Word(controllerInfo + 0x10);
        line.length = 0;
        line.Text("modelist at ");
        line.Hex(listSegment, 4);
        line.Char(':');
        line.Hex(listOffset, 4);
        Emit(sink, line);
        // Copied out first: the list may lie in a buffer the 01h calls reuse.
        while (modes < kProbeMaxModes) {
            uint16_t at = uint16_t(listOffset + modes * 2);
            uint16_t mode = uint16_t(FarLoad8(listSegment, at) | FarLoad8(listSegment, uint16_t(at + 1)) << 8);
            if (mode == 0xFFFF) break;
            modeList[modes++] = mode;
        }
        if (modes == kProbeMaxModes) {
            line.length = 0;
            line.Text("modelist has no FFFFh within ");
            line.Decimal(kProbeMaxModes);
            line.Text(" entries");
            Emit(sink, line);
            status = 1;
        }
    } else {
        status = 1;
    }

    FarPtr modeAddress = FarAddress(&modeInfoBlock, sizeof modeInfoBlock);
    for (uint16_t i = 0; i < modes; ++i) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&modeInfoBlock);
        for (uint16_t b = 0; b < sizeof modeInfoBlock; ++b) bytes[b] = 0;  // a VBE 1.x BIOS fills less
        regs = Registers{};
        regs.ax = kVbeGetModeInfo;
        regs.cx = modeList[i];
        regs.es = modeAddress.segment;
        regs.di = modeAddress.offset;
        clobbered01 |= call(regs);
        if (regs.ax == kVbeOk) {
            sink(lineText, FormatModeLine(modeList[i], modeInfoBlock, lineText));
        } else {
            line.length = 0;
            line.Text("M ");
            line.Hex(modeList[i], 4);
            line.Text(" ax=");
            line.Hex(regs.ax, 4);
            Emit(sink, line);
            status = 1;
        }
    }

    if (uint16_t length = FormatClobberLine(kVbeGetControllerInfo, clobbered00, lineText)) sink(lineText, length);
    if (uint16_t length = FormatClobberLine(kVbeGetModeInfo, clobbered01, lineText)) sink(lineText, length);
    line.length = 0;
    line.Text("END rc=");
    line.Decimal(status);
    Emit(sink, line);
    return status;
}
