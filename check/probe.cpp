#include "probe.h"

#include "../platform/far.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"
#include "check_platform.h"

static uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void ReadOemString(const uint8_t controller[256], Line& into) {
    uint16_t offset = Word(controller + 6), segment = Word(controller + 8);
    if (segment == 0 && offset == 0) return;
    for (uint16_t i = 0; i < 60; ++i) {
        uint8_t c;
        FarRead(segment, uint16_t(offset + i), &c, 1);
        if (c == 0) break;
        char text[2] = {char(c >= 32 && c < 127 && c != '"' ? c : '?'), 0};
        into.Add(text);
    }
}

static void Put(const Line& line) {
    OutputFileWrite(kProbeFile, line.Text());
    OutputFileWrite(kProbeFile, "\n");
}

static Line& Mask(Line& line, const char* name, uint8_t size, uint8_t position) {
    return line.Add(" ").Add(name).Decimal(size).Add("@").Decimal(position);
}

bool WriteProbe(const char* path, const uint8_t controller[256], const uint16_t modes[], uint16_t count) {
    if (!OutputFileOpen(kProbeFile, path)) return false;
    Line line, oem;
    ReadOemString(controller, oem);
    line.Add("4F00 ax=004F sig=VESA ver=").Hex(Word(controller + 4), 4).Add(" mem64k=")
        .Decimal(Word(controller + 0x12)).Add(" oem=\"").Add(oem.Text()).Add("\"");
    Put(line);
    line.Clear();
    line.Add("modelist at ").Hex(Word(controller + 0x10), 4).Add(":").Hex(Word(controller + 0x0E), 4);
    Put(line);
    static ModeInfoBlock info;
    for (uint16_t i = 0; i < count; ++i) {
        for (uint16_t b = 0; b < sizeof info; ++b) reinterpret_cast<uint8_t*>(&info)[b] = 0;
        FarPtr block = FarAddress(&info, sizeof info);
        Registers r = {};
        r.ax = kVbeGetModeInfo, r.cx = modes[i], r.es = block.segment, r.di = block.offset;
        CallInterrupt(0x10, r);
        line.Clear();
        if (r.ax != kVbeOk) {
            line.Add("# ").Hex(modes[i], 4).Add(": VBE 01h returned AX=").Hex(r.ax, 4);
            Put(line);
            continue;
        }
        line.Add("M ").Hex(modes[i], 4).Add(" ").Decimal(info.XResolution).Add("x").Decimal(info.YResolution)
            .Add(" bpp").Decimal(info.BitsPerPixel).Add(" mm").Decimal(info.MemoryModel)
            .Add(" attr").Hex(info.ModeAttributes, 4).Add(" wa").Hex(info.WinAAttributes, 2)
            .Add(" wb").Hex(info.WinBAttributes, 2).Add(" gran").Decimal(info.WinGranularity)
            .Add(" size").Decimal(info.WinSize).Add(" segA").Hex(info.WinASegment, 4)
            .Add(" segB").Hex(info.WinBSegment, 4).Add(" bpsl").Decimal(info.BytesPerScanLine)
            .Add(" pl").Decimal(info.NumberOfPlanes).Add(" pages").Decimal(info.NumberOfImagePages);
        Mask(line, "R", info.RedMaskSize, info.RedFieldPosition);
        Mask(line, "G", info.GreenMaskSize, info.GreenFieldPosition);
        Mask(line, "B", info.BlueMaskSize, info.BlueFieldPosition);
        Mask(line, "X", info.RsvdMaskSize, info.RsvdFieldPosition);
        line.Add(" lfb").Hex(info.PhysBasePtr, 8);
        Put(line);
    }
    Put(Line().Add("END"));
    OutputFileClose(kProbeFile);
    return true;
}
