#include "watchdog.h"

#include "../check_platform.h"
#include "../far.h"
#include "dos.h"

extern "C" {
volatile uint8_t watchTicks;
uint8_t watchArm;
uint32_t watchStack;
uint16_t watchResume;
volatile uint8_t watchTimedOut;
void WatchTimer();
void WatchDivide();
void WatchCriticalError();
}

// The BIOS's tick first (its end of interrupt included), then ours. When
// the call's ticks run out, the interrupted BIOS code is left where it is:
// SS:ESP go back to where the call was made, and the entry goes on at its
// resume label as if the call had returned, with interrupts on. The handler
// finds the data segment, and the BIOS's handler, in words of the code
// segment. A call that hangs with interrupts off is beyond its reach,
// but for a divide error (below).
__asm__(R"(
    .text
    .globl WatchTimer
WatchTimer:
    pushfw
    lcallw *%cs:watchOldTimer
    pushw %ds
    movw %cs:watchDataSegment, %ds
    cmpb $0, watchTicks
    je 1f
    decb watchTicks
    jz 2f
1:
    popw %ds
    iretw
2:
    movb $1, watchTimedOut
4:
    movw %ds, %ax
    movw %ax, %es
    movw %ax, %ss
    movl watchStack, %esp
    sti
    cld
    jmpw *watchResume

# A divide error in a watched call is taken back the same way: a BIOS was
# seen to divide by what the caller left in DX, with interrupts off, and
# the system BIOS's handler (an IRET) went back to the same DIV for ever.
# Any other goes on to the handler before ours.
    .globl WatchDivide
WatchDivide:
    pushw %ds
    movw %cs:watchDataSegment, %ds
    cmpb $0, watchTicks
    jne 3f
    popw %ds
    ljmpw *%cs:watchOldDivide
3:
    movb $2, watchTimedOut
    jmp 4b

# A critical error (a disk that cannot be written) fails the DOS call
# instead of ending the program behind DCCHECK's back with the timer
# still hooked. DOS puts the vector back at the exit.
    .globl WatchCriticalError
WatchCriticalError:
    movb $3, %al
    iretw

    .globl watchOldTimer, watchOldDivide, watchDataSegment
watchOldTimer:
    .long 0
watchOldDivide:
    .long 0
watchDataSegment:
    .word 0
)");

extern "C" uint32_t watchOldTimer;
extern "C" uint32_t watchOldDivide;
extern "C" uint16_t watchDataSegment;

namespace {

// The ticks of 18.2 a second (65536 periods of the PIT's 1193182 Hz) in
// kBiosCallSeconds, one more for the tick under way.
const uint8_t kLimitTicks = uint8_t(uint32_t(kBiosCallSeconds) * 1193182u / 65536u + 2);

bool installed, hung;
HungCall hungCall, armedCall;

// INT 21h 35h: interrupt number's vector, segment high.
uint32_t Vector(uint8_t number) {
    Registers regs = {};
    regs.ax = uint16_t(0x3500 | number);
    DosCall(regs);
    return uint32_t(regs.es) << 16 | regs.bx;
}

// INT 21h 25h.
void SetVector(uint8_t number, uint32_t vector) {
    Registers regs = {};
    regs.ax = uint16_t(0x2500 | number);
    regs.ds = uint16_t(vector >> 16);
    regs.dx = uint16_t(vector);
    DosCall(regs);
}

uint32_t Ours(uint16_t cs, void (*handler)()) { return uint32_t(cs) << 16 | uint16_t(reinterpret_cast<uintptr_t>(handler)); }

}  // namespace

void InstallBiosWatchdog() {
    uint32_t timer = Vector(0x08), divide = Vector(0x00);
    uint16_t ds, cs;
    __asm__("movw %%ds, %0\n\tmovw %%cs, %1" : "=r"(ds), "=r"(cs));
    __asm__ volatile("movl %0, %%cs:watchOldTimer\n\tmovl %1, %%cs:watchOldDivide\n\tmovw %2, %%cs:watchDataSegment"
                     :
                     : "r"(timer), "r"(divide), "r"(ds)
                     : "memory");
    SetVector(0x08, Ours(cs, &WatchTimer));
    installed = true;
    SetVector(0x24, Ours(cs, &WatchCriticalError));
    SetVector(0x00, Ours(cs, &WatchDivide));
}

void RemoveBiosWatchdog() {
    if (!installed) return;
    installed = false;
    uint32_t timer, divide;
    __asm__ volatile("movl %%cs:watchOldTimer, %0\n\tmovl %%cs:watchOldDivide, %1" : "=r"(timer), "=r"(divide));
    SetVector(0x08, timer);
    SetVector(0x00, divide);
}

bool WatchArm(uint8_t number, const Registers& regs, bool windowFunction) {
    if (number != 0x10) {
        watchArm = 0;
        return true;
    }
    HungCall before;
    if (BiosHung(before)) return false;  // a time-out of the call before counts first
    armedCall = {regs.ax, regs.bx, regs.cx, windowFunction, false};
    watchArm = installed ? kLimitTicks : 0;
    return true;
}

bool BiosHung(HungCall& call) {
    if (watchTimedOut && !hung) {
        hung = true;
        hungCall = armedCall;
        hungCall.divideError = watchTimedOut == 2;
    }
    watchTimedOut = 0;
    if (hung) call = hungCall;
    return hung;
}

void BiosTrustAgain() { hung = false; }
