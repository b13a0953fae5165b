// palette (8-bit modes, VBE 2.0 on): VBE 09h sets all 256 entries (BL=00h)
// and gets them back (BL=01h); the DAC's ports read the same at the width in
// force, and entries written through the ports are what 09h gets. The
// palette the mode set left is put back. A BIOS without 09h (AX other than
// 004Fh) is a SKIP, unless the capabilities say the controller is not VGA
// compatible (bit 1): then 09h is the only way to its DAC, and its ports
// are not compared.
#include "check.h"
#include "dac.h"
#include "signature.h"
#include "vbe_call.h"

namespace {

const uint16_t kEntries = 256;

// Component c (red 0, green 1, blue 2) of entry i, turned by turn, within mask.
uint8_t Pattern(uint16_t i, uint8_t c, uint8_t turn, uint8_t mask) {
    return uint8_t((i + turn) * (c * 2 + 3) + c * 85) & mask;
}

// 09h's table: blue, green, red and alignment, an entry each.
uint16_t Palette(uint8_t subfunction, uint8_t* table) {
    return CallVbe(kVbePalette, subfunction, kEntries, 0, FarAddress(table, kEntries * 4), kAx).ax;
}

// Whether table (09h's layout with 4 bytes an entry, else the ports') holds
// the pattern turned by turn; if not, f fails at the first entry that differs.
bool Holds(const uint8_t* table, uint8_t size, uint8_t turn, uint8_t mask, const char* what, Finding& f) {
    for (uint16_t i = 0; i < kEntries; ++i) {
        const uint8_t* e = table + i * size;
        uint8_t got[3] = {e[size == 4 ? 2 : 0], e[1], e[size == 4 ? 0 : 2]}, set[3];
        for (uint8_t c = 0; c < 3; ++c) set[c] = Pattern(i, c, turn, mask);
        if (SameBytes(got, set, 3)) continue;
        Line said;
        AddBytes(said.Add("entry ").Decimal(i).Add(": ").Add(what), got, 3);
        f.Fail(AddBytes(said.Add(", set "), set, 3));
        return false;
    }
    return true;
}

}  // namespace

void CheckPalette(Finding f[]) {
    if (bios.version < 0x0200) return f[0].Skip("09h is VBE 2.0's");
    bool ports = !(bios.capabilities & 2);
    Registers r = DacFormat(0x01);
    uint8_t mask = r.ax == kVbeOk && HighByte(r.bx) == 8 ? 0xFF : 0x3F;
    uint8_t table[kEntries * 4], saved[kEntries * 4];  // on the stack: the segment has no room to keep them
    ports ? DacRead(0, saved, kEntries) : void(Palette(0x01, saved));
    for (uint16_t i = 0; i < kEntries * 4; ++i) table[i] = i % 4 == 3 ? 0 : Pattern(i / 4, uint8_t(2 - i % 4), 0, mask);
    Line what;
    uint16_t ax = Palette(0x00, table);
    if (ax != kVbeOk) {
        what.Add("09h returned AX=").Hex(ax, 4).Add(ports ? "h: not offered" : "h, yet capabilities bit 1 is set");
        return f[0].Add(ports ? Verdict::kSkip : Verdict::kFail, what.Text());
    }
    // The ports first: where 09h gets the wrong entries, they tell whether its set or its get is at fault.
    bool right = true;
    if (ports) DacRead(0, table, kEntries), right = Holds(table, 3, 0, mask, "the ports read ", f[0]);
    for (uint16_t i = 0; i < kEntries * 4; ++i) table[i] = 0;
    Palette(0x01, table);  // a get that fails leaves zeros, which the pattern has not
    if (Holds(table, 4, 0, mask, "09h gets ", f[0]) && right && ports) {
        for (uint16_t i = 0; i < kEntries * 3; ++i) table[i] = Pattern(i / 3, uint8_t(i % 3), 85, mask);
        DacWrite(0, table, kEntries);
        Palette(0x01, table);
        Holds(table, 4, 85, mask, "09h after the ports gets ", f[0]);
    }
    ports ? DacWrite(0, saved, kEntries) : void(Palette(0x00, saved));
}
