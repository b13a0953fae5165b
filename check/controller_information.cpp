// controller-information: VBE 00h into a 512-byte buffer with guard bytes
// after 256 and after 512. Asked as a VBE 1.x program asks ("VESA" in the
// request) it may fill 256 bytes, past them is a WARN; asked with "VBE2" it
// may fill 512; past 512 fails either way. The answer says "VESA" and gives
// the memory; the calls keep the registers, the vectors and the BIOS data
// area as every mode's calls must.
#include "check.h"
#include "controller_block.h"
#include "mode_context.h"
#include "vbe_call.h"

uint8_t controller[kControllerBytes];

namespace {

const uint8_t kGuard = 0xA5;

uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// The first guard byte changed from `from` on, or 0.
uint16_t Overrun(const uint8_t* block, uint16_t from, uint16_t to) {
    for (uint16_t i = from; i < to; ++i) {
        if (block[i] != kGuard) return i;
    }
    return 0;
}

// VBE 00h with the request's signature, the guards after 256 and 512 bytes
// judged: past 512 fails; past 256 is a WARN where a VBE 1.x caller asked.
Registers Ask(uint8_t* block, const char* signature, Finding& f) {
    for (uint16_t i = 0; i < kControllerBytes; ++i) block[i] = i < 256 ? 0 : kGuard;
    for (uint8_t i = 0; i < 4; ++i) block[i] = uint8_t(signature[i]);
    Registers r = CallVbe(kVbeGetControllerInfo, 0, 0, 0, FarAddress(block, kControllerBytes), kAx);
    bool vbe1 = signature[1] == 'E';
    uint16_t past256 = vbe1 ? Overrun(block, 256, 512) : 0, past512 = Overrun(block, 512, kControllerBytes);
    Line what;
    if (past256) {
        f.Warn(what.Add("00h for \"").Add(signature).Add("\" wrote byte ").Decimal(past256)
                   .Add(", past a VBE 1.x caller's 256"));
    }
    what.Clear();
    if (past512) {
        f.Fail(what.Add("00h for \"").Add(signature).Add("\" wrote byte ").Decimal(past512)
                   .Add(", past the 512 of VBE 2.0"));
    }
    return r;
}

}  // namespace

void CheckControllerInformation(Finding f[]) {
    Finding& finding = f[0];
    // "VBE2" first, into the same buffer: the "VESA" answer is the one kept.
    Finding second;
    Registers r = Ask(controller, "VBE2", second);
    Line what;
    if (r.ax != kVbeOk) second.Fail(what.Add("00h for \"VBE2\" returned AX=").Hex(r.ax, 4).Add("h"));
    Finding answer;
    r = Ask(controller, "VESA", answer);
    const uint8_t* c = controller;
    what.Clear();
    if (r.ax != kVbeOk || c[0] != 'V' || c[1] != 'E' || c[2] != 'S' || c[3] != 'A') {
        return finding.Fail(what.Add("no VESA BIOS (VBE 00h returned AX=").Hex(r.ax, 4).Add("h)"));
    }
    finding = answer;
    bios.have |= kNeedVesa;
    bios.version = Word(c + 4);
    bios.memoryBytes = uint32_t(Word(c + 0x12)) * 65536;
    bios.capabilities = uint32_t(Word(c + 0x0A)) | uint32_t(Word(c + 0x0C)) << 16;
    if (bios.memoryBytes == 0) finding.Fail("TotalMemory 0");
    if (second.verdict != Verdict::kPass) finding.Add(second.verdict, second.detail.Text());
    r = CallVbe(kVbeGetMode, 0, 0, 0, NoBuffer(), kAx | kBx);
    bios.startMode = r.ax == kVbeOk ? r.bx : 0x0003;
    WarnChangedRegisters(4, finding);
    what.Clear();
    if (!watch.vectors.Empty()) finding.Fail(what.Add("vectors changed: ").Add(watch.vectors.Text()));
    what.Clear();
    if (!watch.dataArea.Empty()) {
        finding.Add(watch.dataAreaField ? Verdict::kFail : Verdict::kWarn,
                    what.Add("BIOS data area changed: ").Add(watch.dataArea.Text()).Text());
    }
}
