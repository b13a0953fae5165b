// dac-width (8-bit modes): VBE 08h gets the DAC's width, 6 or 8 bits; where
// the capabilities say the DAC switches (VBE 00h, bit 0), it is set to 8 and
// then 6, each got back, and at 8 an entry written through the DAC's ports
// with components above 63 reads back whole. The width and the entry the
// mode set left are put back. A BIOS without 08h (AX other than 004Fh) is a
// SKIP, unless its capabilities claim a DAC that switches.
#include "check.h"
#include "dac.h"
#include "signature.h"
#include "vbe_call.h"

namespace {

// Set to bits and got back; at 8 bits the ports keep them.
bool Switched(uint8_t bits, Finding& f) {
    Registers r = DacFormat(0x00, bits);
    uint8_t got = HighByte(DacFormat(0x01).bx);
    const uint8_t wrote[3] = {0xC5, 0x6A, 0x9C};
    uint8_t read[3];
    DacWrite(1, wrote, 1);
    DacRead(1, read, 1);
    bool kept = bits == 6 || SameBytes(read, wrote, 3);  // a 6-bit DAC keeps only what fits
    if (r.ax == kVbeOk && HighByte(r.bx) == bits && got == bits && kept) return true;
    Line what;
    what.Add("08h set to ").Decimal(bits).Add(": AX=").Hex(r.ax, 4).Add("h BH=").Decimal(HighByte(r.bx)).Add(", get ")
        .Decimal(got);
    f.Fail(AddBytes(what.Add(", the ports read "), read, 3).Add(" for C56A9C"));
    return false;
}

}  // namespace

void CheckDacWidth(Finding f[]) {
    bool switches = bios.capabilities & 1;
    Line what;
    Registers r = DacFormat(0x01);
    uint8_t width = HighByte(r.bx);
    if (r.ax != kVbeOk) {
        what.Add("08h returned AX=").Hex(r.ax, 4).Add(switches ? "h, yet capabilities bit 0 is set" : "h: not offered");
        return f[0].Add(switches ? Verdict::kFail : Verdict::kSkip, what.Text());
    }
    if (width != 6 && width != 8) return f[0].Fail(what.Add("08h reports ").Decimal(width).Add(" bits"));
    if (!switches) return f[0].Note(what.Decimal(width).Add(" bits, capabilities bit 0 clear"));
    uint8_t saved[3];
    DacRead(1, saved, 1);
    if (Switched(8, f[0])) Switched(6, f[0]);
    DacFormat(0x00, width);
    DacWrite(1, saved, 1);
}
