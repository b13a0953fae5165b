// PROBE.COM: prints what the video BIOS reports of its modes (VBE 00h and
// 01h for each listed mode) and which registers its calls change, as a mode
// table that `dctest --modes` reads, then VBE 00h's VBE 2.0 strings.
#include "../common/mode_probe.h"
#include "../console.h"
#include "../far.h"
#include "dos.h"
#include "full_int10.h"

namespace {

uint32_t WithHigh(uint16_t low, uint16_t high) { return uint32_t(high) << 16 | low; }

// The high halves get marks that a BIOS would not leave by chance; BP, which
// a VBE query does not take, one as well.
uint16_t VbeCall(Registers& regs) {
    const uint16_t kBpMark = 0x5AA5;
    FullRegisters full = {WithHigh(regs.ax, 0xA1A1), WithHigh(regs.bx, 0xB2B2), WithHigh(regs.cx, 0xC3C3),
                          WithHigh(regs.dx, 0xD4D4), WithHigh(regs.si, 0xE5E5), WithHigh(regs.di, 0xF6F6),
                          WithHigh(kBpMark, 0x9797), regs.ds, regs.es, 0};
    const FullRegisters in = full;
    FullInt10(&full);
    auto high = [](uint32_t value) { return uint16_t(value >> 16); };
    uint16_t changed = 0;
    const uint32_t before[] = {in.eax, in.ebx, in.ecx, in.edx, in.esi, in.edi, in.ebp};
    const uint32_t after[] = {full.eax, full.ebx, full.ecx, full.edx, full.esi, full.edi, full.ebp};
    for (int i = 0; i < 7; ++i) {
        if (high(before[i]) != high(after[i])) changed |= uint16_t(1u << i);
    }
    const uint16_t lowBefore[] = {uint16_t(in.ebx), uint16_t(in.ecx), uint16_t(in.edx), uint16_t(in.esi),
                                  uint16_t(in.edi), uint16_t(in.ebp), in.ds, in.es};
    const uint16_t lowAfter[] = {uint16_t(full.ebx), uint16_t(full.ecx), uint16_t(full.edx), uint16_t(full.esi),
                                 uint16_t(full.edi), uint16_t(full.ebp), full.ds, full.es};
    for (int i = 0; i < 8; ++i) {
        if (lowBefore[i] != lowAfter[i]) changed |= uint16_t(kClobberBx << i);
    }
    regs.ax = uint16_t(full.eax);
    regs.bx = uint16_t(full.ebx);
    regs.cx = uint16_t(full.ecx);
    regs.dx = uint16_t(full.edx);
    regs.si = uint16_t(full.esi);
    regs.di = uint16_t(full.edi);
    regs.bp = uint16_t(full.ebp);
    regs.ds = full.ds;
    regs.es = full.es;
    regs.flags = full.flags;
    return changed;
}

// INT 21h 40h to standard output, with the CR LF of a DOS text line.
void WriteLine(const char* line, uint16_t length) {
    static char buffer[kProbeLineRoom + 2];
    for (uint16_t i = 0; i < length; ++i) buffer[i] = line[i];
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    FarPtr far = FarAddress(buffer, uint16_t(length + 2));
    Registers regs = {};
    regs.ax = 0x4000;
    regs.bx = 1;
    regs.cx = uint16_t(length + 2);
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
}

}  // namespace

// The VBE 2.0 line comes after the whole VBE 1.x table: a BIOS that hangs on
// it leaves the table read. Its status is the table's.
void RunProgram() {
    uint16_t status = RunModeProbe(VbeCall, WriteLine);
    RunVbe2Probe(VbeCall, WriteLine);
    ExitProgram(status);
}
