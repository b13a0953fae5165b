#include "probe.h"

#include "../platform/check_platform.h"
#include "../platform/common/mode_probe.h"
#include "../platform/far.h"
#include "../platform/registers.h"
#include "../platform/vbe.h"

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

// The file gets the mode probe's lines: the same table PROBE.COM prints.
static uint16_t PlainVbeCall(Registers& regs) {
    CallInterrupt(0x10, regs);
    return 0;  // which registers changed is the mode information check's business
}

static void PutLine(const char* text, uint16_t length) {
    char line[kProbeLineRoom + 1];
    for (uint16_t i = 0; i < length && i < kProbeLineRoom; ++i) line[i] = text[i];
    line[length < kProbeLineRoom ? length : kProbeLineRoom] = 0;
    OutputFileWrite(kProbeFile, line);
    OutputFileWrite(kProbeFile, "\n");
}

void WriteProbe() { RunModeProbe(PlainVbeCall, PutLine); }
