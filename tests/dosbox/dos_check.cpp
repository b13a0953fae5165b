// DOSCHECK.COM: the DOS platform's assembly checked in real mode.
// - CallInterrupt through an INT 60h handler of its own that clobbers every
//   32-bit and segment register and returns with carry and direction set.
// - The window runs (REP STOSW/MOVSW fills and copies) against a real VESA
//   BIOS: mode 101h (640x480, 8 bits, a 64 KB window A at A000h), runs at the
//   edges that matter, window A read back byte by byte.
// Prints one line per failing case, then the count; exit status 1 if any
// case failed.
#include "../../platform/console.h"
#include "../../platform/far.h"
#include "../../platform/registers.h"
#include "../../platform/vbe.h"
#include "../../platform/window.h"

extern "C" {
extern uint8_t dosInterruptNumber;  // the INT operand DosInterrupt issues
void DosInterrupt(Registers* regs);
void ClobberingHandler();
void CallClobbered(Registers* regs);
uint16_t handlerReceived[9];  // ax, bx, cx, dx, bp, si, di, ds, es as the handler got them
uint16_t clobberedMask;       // a bit for each register CallClobbered found changed
}

// ClobberingHandler (INT 60h): records what it received, returns the words
// 1111h..7777h in ax..di, 1234h in ds and 2345h in es, with carry set, and
// leaves garbage in the high halves, FS, GS and the direction flag, as the
// worst BIOS might.
//
// CallClobbered(regs): calls DosInterrupt with known values in every 32-bit
// register, FS and GS, then sets a bit in clobberedMask for each one that
// came back changed (eax 1, ebx 2, ecx 4, edx 8, esi 10h, edi 20h, ebp 40h,
// fs 80h, gs 100h, ds 200h, es 400h, direction flag 800h).
__asm__(R"(
    .text
    .globl ClobberingHandler
ClobberingHandler:
    movw %ax, %cs:handlerReceived+0
    movw %bx, %cs:handlerReceived+2
    movw %cx, %cs:handlerReceived+4
    movw %dx, %cs:handlerReceived+6
    movw %bp, %cs:handlerReceived+8
    movw %si, %cs:handlerReceived+10
    movw %di, %cs:handlerReceived+12
    movw %ds, %cs:handlerReceived+14
    movw %es, %cs:handlerReceived+16
    movl $0xDEAD1111, %eax
    movl $0xDEAD2222, %ebx
    movl $0xDEAD3333, %ecx
    movl $0xDEAD4444, %edx
    movl $0xDEAD5555, %ebp
    movl $0xDEAD6666, %esi
    movl $0xDEAD7777, %edi
    pushw $0x1234
    popw %ds
    pushw $0x2345
    popw %es
    pushw $0x3456
    popw %fs
    pushw $0x4567
    popw %gs
    stc
    std
    lretw $2

    .globl CallClobbered
CallClobbered:
    pushal
    pushw %fs
    pushw %gs
    movl 40(%esp), %eax
    pushl %eax
    movl $0xA1A10000, %eax
    movl $0xB2B20000, %ebx
    movl $0xC3C30000, %ecx
    movl $0xD4D40000, %edx
    movl $0xE5E50000, %esi
    movl $0xF6F60000, %edi
    movl $0x17170000, %ebp
    pushw $0x5678
    popw %fs
    pushw $0x6789
    popw %gs
    calll DosInterrupt
    addl $4, %esp
    pushfl
    pushal
    movw $0, %cs:clobberedMask
    cmpl $0xA1A10000, 28(%esp)
    je 1f
    orw $0x001, %cs:clobberedMask
1:  cmpl $0xB2B20000, 16(%esp)
    je 1f
    orw $0x002, %cs:clobberedMask
1:  cmpl $0xC3C30000, 24(%esp)
    je 1f
    orw $0x004, %cs:clobberedMask
1:  cmpl $0xD4D40000, 20(%esp)
    je 1f
    orw $0x008, %cs:clobberedMask
1:  cmpl $0xE5E50000, 4(%esp)
    je 1f
    orw $0x010, %cs:clobberedMask
1:  cmpl $0xF6F60000, 0(%esp)
    je 1f
    orw $0x020, %cs:clobberedMask
1:  cmpl $0x17170000, 8(%esp)
    je 1f
    orw $0x040, %cs:clobberedMask
1:  movw %fs, %ax
    cmpw $0x5678, %ax
    je 1f
    orw $0x080, %cs:clobberedMask
1:  movw %gs, %ax
    cmpw $0x6789, %ax
    je 1f
    orw $0x100, %cs:clobberedMask
1:  movw %cs, %dx
    movw %ds, %ax
    cmpw %dx, %ax
    je 1f
    orw $0x200, %cs:clobberedMask
1:  movw %es, %ax
    cmpw %dx, %ax
    je 1f
    orw $0x400, %cs:clobberedMask
1:  testl $0x400, 32(%esp)
    jz 1f
    orw $0x800, %cs:clobberedMask
1:  popal
    popfl
    cld
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    popw %gs
    popw %fs
    popal
    retl
)");

namespace {

// The program's own INT 60h for the length of the check.
uint16_t CheckCallInterrupt() {
    uint16_t failed = 0;
    Registers regs = {};
    regs.ax = 0x3560;  // DOS: get the INT 60h vector
    CallInterrupt(0x21, regs);
    FarPtr old = FarPtr{regs.bx, regs.es};
    FarPtr handler = FarAddress(reinterpret_cast<const void*>(ClobberingHandler), 1);
    regs = Registers{};
    regs.ax = 0x2560;  // DOS: set it
    regs.ds = handler.segment;
    regs.dx = handler.offset;
    CallInterrupt(0x21, regs);

    // Every field goes in as its register and comes back as the handler left it.
    Registers in = {0xA001, 0xB002, 0xC003, 0xD004, 0xE005, 0xF006, 0x1007, 0x2008, 0x3009, 0};
    regs = in;
    CallInterrupt(0x60, regs);
    const uint16_t* sent = &in.ax;
    for (int i = 0; i < 9; ++i) {
        if (handlerReceived[i] != sent[i]) {
            ConsolePrint("register %x did not reach the interrupt\n", uint16_t(i));
            ++failed;
        }
    }
    const Registers out = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x1234, 0x2345, 0};
    const uint16_t* want = &out.ax;
    const uint16_t* got = &regs.ax;
    for (int i = 0; i < 9; ++i) {
        if (got[i] != want[i]) {
            ConsolePrint("register %x did not come back\n", uint16_t(i));
            ++failed;
        }
    }
    if (!(regs.flags & 1)) {
        ConsolePrint("the returned carry flag is lost\n");
        ++failed;
    }

    regs = in;
    *static_cast<volatile uint8_t*>(&dosInterruptNumber) = 0x60;
    CallClobbered(&regs);
    if (clobberedMask != 0) {
        ConsolePrint("registers changed by the interrupt: %x\n", clobberedMask);
        ++failed;
    }

    regs = Registers{};
    regs.ax = 0x2560;
    regs.ds = old.segment;
    regs.dx = old.offset;
    CallInterrupt(0x21, regs);
    return failed;
}

const uint16_t kWindowSegment = 0xA000;
const uint8_t kGuard = 0x55;
const uint32_t kWindowSize = 0x10000;

struct FillCase {
    uint16_t offset;
    uint32_t count;
};

const FillCase kFills[] = {
    {0, 1},         {1, 1},     {1, 2},     {1, 3},       {2, 4},
    {0x1234, 1001}, {5, 0},
    {0xFFFF, 1},       // the last byte alone
    {0xFFFE, 2},       // the last word
    {0xFFFD, 3},       // odd start, up to the end
    {0x8001, 0x7FFF},  // odd start, the second half
    {0, 0x10000},      // the whole window
};

struct CopyCase {
    uint16_t offset;
    uint16_t sourceOffset;
    uint32_t count;
};

const CopyCase kCopies[] = {
    {0, 0, 1},          {1, 0, 2},          {0, 1, 3},      {3, 2, 9},
    {0x100, 0xFFF0, 0x20},  // the source wraps in its segment halfway
    {0x200, 0xFFFF, 2},     // a source word would straddle FFFFh
    {0x300, 0xFFFF, 3},
    {0xFFFF, 5, 1},         // the window's last byte
    {0xFFF0, 0xFFF8, 0x10}, // to the window end, the source wrapping
    {0, 0, 0x10000},        // the whole window
    {0, 0x8001, 0x10000},   // the whole window from an odd, wrapping source
};

uint8_t Pattern(uint16_t offset) { return uint8_t(offset * 7 + (offset >> 8) + 1); }

// Guard bytes on the four window bytes either side of [offset, offset + count).
void Bounds(uint16_t offset, uint32_t count, uint32_t& low, uint32_t& high) {
    low = offset >= 4 ? offset - 4u : 0;
    high = uint32_t(offset) + count + 4;
    if (high > kWindowSize) high = kWindowSize;
}

void SetGuards(uint16_t offset, uint32_t count) {
    uint32_t low, high;
    Bounds(offset, count, low, high);
    for (uint32_t at = low; at < high; ++at) WindowStore8(kWindowSegment, uint16_t(at), kGuard);
}

// True when [offset, offset + count) holds what expected gives and the guards
// around it are untouched.
template <typename Expected>
bool WindowHolds(uint16_t offset, uint32_t count, Expected expected) {
    uint32_t low, high;
    Bounds(offset, count, low, high);
    for (uint32_t at = low; at < high; ++at) {
        bool inside = at >= offset && at < uint32_t(offset) + count;
        uint8_t want = inside ? expected(uint32_t(at - offset)) : kGuard;
        if (FarLoad8(kWindowSegment, uint16_t(at)) != want) return false;
    }
    return true;
}

}  // namespace

void RunProgram() {
    Registers regs = {};
    regs.ax = kVbeSetMode;
    regs.bx = 0x101;
    CallInterrupt(0x10, regs);
    if (regs.ax != kVbeOk) {
        ConsolePrint("mode 101h was refused\n");
        ExitProgram(1);
    }

    uint16_t failed = CheckCallInterrupt();
    uint16_t number = 0;
    for (const FillCase& c : kFills) {
        ++number;
        uint8_t value = uint8_t(0xA0 + number);
        SetGuards(c.offset, c.count);
        WindowFill8(kWindowSegment, c.offset, value, c.count);
        if (!WindowHolds(c.offset, c.count, [&](uint32_t) { return value; })) {
            ConsolePrint("fill case %x failed\n", number);
            ++failed;
        }
    }

    // The source: the 64 KB after the program's own segment, which DOS gave
    // a COM program along with the rest of conventional memory.
    FarPtr source = FarAddress(&failed, sizeof failed);
    source.segment = uint16_t(source.segment + 0x1000);
    for (uint32_t at = 0; at < kWindowSize; ++at) {
        WindowStore8(source.segment, uint16_t(at), Pattern(uint16_t(at)));
    }
    number = 0;
    for (const CopyCase& c : kCopies) {
        ++number;
        SetGuards(c.offset, c.count);
        WindowCopy(kWindowSegment, c.offset, FarPtr{c.sourceOffset, source.segment}, c.count);
        // The source offset wraps inside its segment.
        if (!WindowHolds(c.offset, c.count,
                         [&](uint32_t i) { return Pattern(uint16_t(c.sourceOffset + i)); })) {
            ConsolePrint("copy case %x failed\n", number);
            ++failed;
        }
    }

    regs = Registers{};
    regs.ax = 0x0003;  // BIOS: text mode 3
    CallInterrupt(0x10, regs);
    ConsolePrint("dos checks: %x failed\n", failed);
    if (failed != 0) ExitProgram(1);
}
