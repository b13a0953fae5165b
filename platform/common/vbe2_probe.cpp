#include "../far.h"
#include "mode_probe.h"
#include "probe_line.h"

namespace {

uint16_t Word(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// name="text" of the string a far pointer of the block points at, in ROM or
// in the block itself; a quote is shown as '.' so that the field ends at the
// next one. A null pointer gives "".
void QuotedString(ProbeLine& line, const char* name, const uint8_t* pointer) {
    line.Text(name);
    line.Text("=\"");
    uint16_t offset = Word(pointer), segment = Word(pointer + 2);
    if ((offset | segment) != 0) {
        for (uint16_t i = 0; i < kProbeVbe2Chars; ++i) {
            uint8_t byte = FarLoad8(segment, uint16_t(offset + i));
            if (byte == 0) break;
            line.Printable(byte == '"' ? uint8_t('.') : byte);
        }
    }
    line.Char('"');
}

}  // namespace

void RunVbe2Probe(ProbeCall call, ProbeLineSink sink) {
    // On the stack as the table's buffers are; RunModeProbe's are gone by now.
    uint8_t block[512];
    char lineText[kProbeLineRoom];
    for (uint8_t& byte : block) byte = 0;
    block[0] = 'V', block[1] = 'B', block[2] = 'E', block[3] = '2';
    FarPtr address = FarAddress(block, sizeof block);
    Registers regs = {};
    regs.ax = kVbeGetControllerInfo;
    regs.es = address.segment;
    regs.di = address.offset;
    call(regs);  // the registers it changes: the CLOBBER line of 4F00 has the VBE 1.x call's
    bool vesa = regs.ax == kVbeOk && block[0] == 'V' && block[1] == 'E' && block[2] == 'S' && block[3] == 'A';
    uint16_t version = Word(block + 4);

    // The strings are read before anything else runs: a VBE 2.0 BIOS may
    // keep them in the block.
    ProbeLine line{lineText, 0};
    line.Text("4F00 VBE2 ax=");
    line.Hex(regs.ax, 4);
    line.Text(" sig=");
    for (int i = 0; i < 4; ++i) line.Printable(block[i]);
    line.Text(" ver=");
    line.Hex(version, 4);
    if (!vesa) {
        line.Text(" no strings: no VESA answer");
    } else if (version < 0x0200) {
        line.Text(" no strings: below VBE 2.0");
    } else {
        QuotedString(line, " vendor", block + 0x16);
        QuotedString(line, " product", block + 0x1A);
        QuotedString(line, " rev", block + 0x1E);
    }
    Emit(sink, line);
}
