// WATCHCHK.COM: DCCHECK's watched video BIOS call checked in real mode,
// through INT 10h handlers of its own: one that changes every 32-bit register
// (as some BIOSes change BP and the high halves), and one that changes none.
// Prints the failing cases, then the count; exit status 1 if any failed.
#include "../../platform/check_platform.h"
#include "../../platform/console.h"
#include "../../platform/far.h"
#include "../../platform/registers.h"

extern "C" {
void ChangingHandler();
void KeepingHandler();
}

// ChangingHandler returns 1111h..7777h in AX, BX, CX, DX, BP, SI, DI with
// DEADh in every high half; KeepingHandler returns at once.
__asm__(R"(
    .text
    .globl ChangingHandler
ChangingHandler:
    movl $0xDEAD1111, %eax
    movl $0xDEAD2222, %ebx
    movl $0xDEAD3333, %ecx
    movl $0xDEAD4444, %edx
    movl $0xDEAD5555, %ebp
    movl $0xDEAD6666, %esi
    movl $0xDEAD7777, %edi
    iretw

    .globl KeepingHandler
KeepingHandler:
    iretw
)");

namespace {

FarPtr Vector(uint8_t number) {
    Registers regs = {};
    regs.ax = uint16_t(0x3500 | number);
    CallInterrupt(0x21, regs);
    return FarPtr{regs.bx, regs.es};
}

void SetVector(uint8_t number, FarPtr handler) {
    Registers regs = {};
    regs.ax = uint16_t(0x2500 | number);
    regs.ds = handler.segment;
    regs.dx = handler.offset;
    CallInterrupt(0x21, regs);
}

FarPtr Code(void (*routine)()) { return FarAddress(reinterpret_cast<const void*>(routine), 1); }

struct Result {
    uint8_t changed;
    Registers regs;
};

Result CallThrough(void (*handler)()) {
    FarPtr old = Vector(0x10);
    SetVector(0x10, Code(handler));
    Result result;
    result.regs = Registers{0x4F01, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0, 0, 0};
    FarPtr self = FarAddress(&result, sizeof result);
    result.regs.ds = result.regs.es = self.segment;
    result.changed = CallVideoBiosWatchingHighHalves(result.regs);
    SetVector(0x10, old);
    return result;
}

}  // namespace

void RunProgram() {
    uint16_t failed = 0;
    Result changing = CallThrough(ChangingHandler);
    if (changing.changed != 0x7F) {
        ConsolePrint("changed high halves: mask %x, not 7f\n", changing.changed);
        ++failed;
    }
    const uint16_t words[] = {changing.regs.ax, changing.regs.bx, changing.regs.cx, changing.regs.dx,
                              changing.regs.bp, changing.regs.si, changing.regs.di};
    for (uint16_t i = 0; i < 7; ++i) {
        if (words[i] != 0x1111 * (i + 1)) {
            ConsolePrint("register %x did not come back from the handler\n", i);
            ++failed;
        }
    }
    Result keeping = CallThrough(KeepingHandler);
    if (keeping.changed != 0) {
        ConsolePrint("kept high halves reported changed: mask %x\n", keeping.changed);
        ++failed;
    }
    if (keeping.regs.ax != 0x4F01 || keeping.regs.bp != 0x0708 || keeping.regs.si != 0x090A) {
        ConsolePrint("kept registers came back changed\n");
        ++failed;
    }
    ConsolePrint("watch checks: %x failed\n", failed);
    ExitProgram(failed ? 1 : 0);
}
