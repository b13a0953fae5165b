// bios.protected-mode-table (VBE 2.0 on): where VBE 0Ah (BL=00h) is offered,
// the table at ES:DI, CX bytes long, stays inside its segment, its four
// offsets (the code for 05h, 07h and 09h, the list of ports and memory the
// code touches) lie inside it, the port list and then the memory list end
// with FFFFh inside it, and the code for 05h is not empty. A list offset of
// 0, where the offsets themselves lie, is no list (DOSBox's). The code is
// never called.
#include "../platform/check_platform.h"
#include "check.h"
#include "vbe_call.h"

namespace {

// The table's word at offset at, and whether the word lies inside it.
bool WordIn(const Registers& r, uint16_t at, uint16_t& word) {
    uint8_t bytes[2];
    FarRead(r.es, uint16_t(r.di + at), bytes, 2);
    word = uint16_t(bytes[0] | bytes[1] << 8);
    return at + 2u <= r.cx;
}

}  // namespace

void CheckProtectedModeTable(Finding f[]) {
    if (bios.version < 0x0200) return f[0].Skip("0Ah is VBE 2.0's");
    Registers r = CallVbe(kVbeProtectedModeTable, 0, 0, 0, NoBuffer(), kAx | kCx | kDi | kEs);
    Line what;
    if (r.ax != kVbeOk) return f[0].Skip(what.Add("0Ah returned AX=").Hex(r.ax, 4).Add("h: not offered").Text());
    what.Add("CX ").Decimal(r.cx);
    if (uint32_t(r.di) + r.cx > 0x10000) return f[0].Fail(what.Add(" from DI ").Decimal(r.di).Add(": past 64 KB"));
    uint16_t offsets[4], word = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        if (!WordIn(r, uint16_t(2 * i), offsets[i]) || offsets[i] >= r.cx) {
            return f[0].Fail(what.Add(": its offset at ").Decimal(2 * i).Add(" lies outside"));
        }
    }
    // The ports, words to FFFFh; then the memory ranges, a dword and a word each, to FFFFh.
    uint16_t at = offsets[3];
    if (at == 0) f[0].Note("no port or memory list");
    for (uint8_t list = 0; list < 2 && at; ++list, at = uint16_t(at + 2)) {
        bool inside;
        while ((inside = WordIn(r, at, word)) && word != 0xFFFF) at = uint16_t(at + (list ? 6 : 2));
        if (!inside) return f[0].Fail(what.Add(list ? ": memory list" : ": port list").Add(" without FFFFh"));
    }
    uint8_t code[4] = {};
    FarRead(r.es, uint16_t(r.di + offsets[0]), code, uint16_t(r.cx - offsets[0] < 4 ? r.cx - offsets[0] : 4));
    if (code[0] == 0xC3 || (code[0] | code[1] | code[2] | code[3]) == 0) f[0].Fail("the 05h code is empty");
}
