// The self-check's platform under DOS: the PIT as a sub-millisecond clock,
// files through DOS handles, far reads, the DAC's ports and the Ctrl-Break flag.
#include "../check_platform.h"
#include "../far.h"
#include "../window_clip.h"
#include "dos.h"
#include "dos_text.h"
#include "full_int10.h"
#include "window_access.h"
#if DOS_BIOS_WATCHDOG
#include "watchdog.h"
#endif

namespace {

// Each 32-bit register goes in with a known high half; a half that comes back
// otherwise is one the BIOS changed. Bits in the order EAX EBX ECX EDX ESI
// EDI EBP.
uint8_t Watched(Registers& regs, FullCall* call) {
    static const uint16_t kMark[7] = {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3, 0xA5A5, 0xA7A7, 0xA6A6};
    auto with = [](uint16_t low, uint16_t high) { return uint32_t(high) << 16 | low; };
    FullRegisters full = {with(regs.ax, kMark[0]), with(regs.bx, kMark[1]), with(regs.cx, kMark[2]),
                          with(regs.dx, kMark[3]), with(regs.si, kMark[4]), with(regs.di, kMark[5]),
                          with(regs.bp, kMark[6]), regs.ds, regs.es, 0};
    call(&full);
    const uint32_t after[7] = {full.eax, full.ebx, full.ecx, full.edx, full.esi, full.edi, full.ebp};
    uint8_t changed = 0;
    for (uint8_t i = 0; i < 7; ++i) {
        if (uint16_t(after[i] >> 16) != kMark[i]) changed = uint8_t(changed | 1u << i);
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

}  // namespace

// A BIOS that hung gets no more calls (watchdog.h): AX = FFFFh at once.
bool MayCall(Registers& regs, bool windowFunction) {
#if DOS_BIOS_WATCHDOG
    if (WatchArm(0x10, regs, windowFunction)) return true;
    regs.ax = 0xFFFF;
    return false;
#else
    (void)regs, (void)windowFunction;
    return true;
#endif
}

uint8_t CallVideoBiosWatchingHighHalves(Registers& regs) { return MayCall(regs, false) ? Watched(regs, FullInt10) : 0; }

// A far jump to fullFarOffByOne at a linear address L with L - CS a multiple
// of 16, so that fullFarLanding:CS reaches it.
void PlaceLanding() {
    static uint8_t room[32];
    uint16_t cs;
    __asm__("movw %%cs, %0" : "=r"(cs));
    FarPtr far = FarAddress(room, sizeof room);
    uint16_t at = uint16_t(far.offset + ((cs - far.offset) & 15));
    uint8_t* jump = reinterpret_cast<uint8_t*>(uintptr_t(at));
    uint16_t entry = uint16_t(reinterpret_cast<uintptr_t>(&fullFarOffByOne));
    jump[0] = 0xEA;  // JMP FAR entry:cs
    jump[1] = uint8_t(entry), jump[2] = uint8_t(entry >> 8);
    jump[3] = uint8_t(cs), jump[4] = uint8_t(cs >> 8);
    fullFarLanding = uint16_t((uint32_t(far.segment) * 16 + at - cs) / 16);
}

bool CallFarWatchingHighHalves(FarPtr target, Registers& regs, uint8_t& highHalves, bool& unbalanced) {
    PlaceLanding();
    fullFarTarget = uint32_t(target.segment) << 16 | target.offset;
    fullFarUnbalanced = 0;
    highHalves = MayCall(regs, true) ? Watched(regs, FullFarCall) : 0;
    unbalanced = fullFarUnbalanced != 0;
    return true;
}

namespace {

const uint16_t kPitCommand = 0x43, kPitChannel0 = 0x40;

uint16_t BiosTicks() {
    uint16_t ticks;
    __asm__ volatile("movw $0x40, %w0\n\tmovw %w0, %%gs\n\tmovw %%gs:0x6C, %w0" : "=r"(ticks));
    return ticks;
}

const uint16_t kStderr = 2;
uint16_t fileHandles[2];
bool writeFailed[2];
uint16_t writeHandle;
bool* writeFailure;  // where a short or failed write is noted; null: nowhere

void WriteToHandle(const char* bytes, uint16_t count) {
    FarPtr far = FarAddress(bytes, count);
    Registers regs = {};
    regs.ax = 0x4000;  // INT 21h 40h: write to handle
    regs.bx = writeHandle;
    regs.cx = count;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
    // CF on an error; fewer bytes than asked on a full disk.
    if (writeFailure && ((regs.flags & 1) || regs.ax != count)) *writeFailure = true;
}

}  // namespace

// Channel 0 as the BIOS runs it, untouched (reprogramming the system timer
// upset DOSBox's drawing): in mode 3 its count steps down by two, twice per
// tick, and the output pin, read with the status, tells the halves apart.
// A tick between the two reads of the tick count takes another turn; after
// 256 such (a tick count that never holds still), the last reading stands.
uint32_t TimerTicks() {
    for (uint16_t turn = 0;; ++turn) {
        uint16_t before = BiosTicks();
        OutByte(kPitCommand, 0xC2);  // read back channel 0: status and count
        uint8_t status = InByte(kPitChannel0);
        uint8_t low = InByte(kPitChannel0);
        uint8_t high = InByte(kPitChannel0);
        if (BiosTicks() != before && turn < 256) continue;  // the tick came between: again
        uint16_t elapsed = uint16_t(0 - uint16_t(low | high << 8));
        uint32_t into = elapsed;
        if (((status >> 1) & 3) == 3) {  // square wave: the first half has the pin high
            into = uint32_t(elapsed >> 1) + ((status & 0x80) ? 0u : 32768u);
        }
        return (uint32_t(before) << 16) + into;
    }
}

bool OutputFileOpen(uint8_t slot, const char* path) {
    uint16_t length = 0;
    while (path[length]) ++length;
    FarPtr far = FarAddress(path, uint16_t(length + 1));
    Registers regs = {};
    regs.ax = 0x3C00;  // INT 21h 3Ch: create or truncate
    regs.cx = 0;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
    if (regs.flags & 1) return false;
    fileHandles[slot] = regs.ax;
    writeFailed[slot] = false;
    return true;
}

void OutputFileWrite(uint8_t slot, const char* text) {
    writeHandle = fileHandles[slot];
    writeFailure = &writeFailed[slot];
    WriteDosText(text, nullptr, WriteToHandle);
}

// Handle 2 is the console even where standard output is redirected.
void ErrorPrint(const char* line) {
    writeHandle = kStderr;
    writeFailure = nullptr;
    WriteDosText(line, nullptr, WriteToHandle);
    WriteDosText("\n", nullptr, WriteToHandle);
}

bool OutputFileClose(uint8_t slot) {
    Registers regs = {};
    regs.ax = 0x3E00;
    regs.bx = fileHandles[slot];
    DosCall(regs);
    return !(regs.flags & 1) && !writeFailed[slot];
}

// REP MOVSD from the far segment (a 32-bit read per 4 bytes, which is what a
// card's bus serves fastest), then the last 0 to 3 bytes.
void FarRead(uint16_t segment, uint16_t offset, uint8_t* into, uint16_t count) {
    uint32_t si = offset;
    uint32_t di = uint32_t(reinterpret_cast<uintptr_t>(into));
    uint32_t cx = count / 4u;
    __asm__ volatile(
        "movw %w3, %%fs\n\t"
        "rep movsl %%fs:(%%si), %%es:(%%di)\n\t"
        "movw %w4, %%cx\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(segment), "r"(uint16_t(count & 3))
        : "memory");
}

bool FarDiffer(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint16_t count, uint16_t& at) {
    // Dwords first; a dword that differs is compared again byte by byte.
    uint32_t si = offset;
    uint32_t di = uint32_t(reinterpret_cast<uintptr_t>(bytes));
    uint32_t dwords = count / 4u, rest = count % 4u;
    uint8_t differs;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "movw %w5, %%ds\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 1f\n\t"
        "repe cmpsl\n\t"
        "je 1f\n\t"
        "subl $4, %%esi\n\t"
        "subl $4, %%edi\n\t"
        "movl $4, %%edx\n"
        "1:\n\t"
        "movl %%edx, %%ecx\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "repe cmpsb\n"
        "2:\n\t"
        "popw %%ds\n\t"
        "setne %b3"
        : "+S"(si), "+D"(di), "+c"(dwords), "=q"(differs), "+d"(rest)
        : "r"(segment)
        : "memory", "cc");
    if (!differs) return false;
    at = uint16_t(si - 1 - offset);
    return true;
}

// From the program segment prefix to the end of the data segment (the code
// lies between the two), and the CRC's tables above it.
bool InProgramMemory(FarPtr at, uint16_t count) {
    uint32_t start = uint32_t(at.segment) * 16 + at.offset;
    uint32_t base = uint32_t(ProgramSegmentPrefix()) * 16;
    uint32_t end = uint32_t(FarAddress(&fileHandles, 0).segment) * 16 + 0x10000 + kCrcTablesBytes;
    return start < end && start + count > base;
}

void DacPortOut(uint16_t port, uint8_t value) { OutByte(port, value); }
uint8_t DacPortIn(uint16_t port) { return InByte(port); }

// Ctrl-Break raises the flag; Ctrl-C waits in the keyboard buffer, where DOS
// would see it only on console input, which DCCHECK never asks for. Other
// keys are taken out too (DCCHECK reads none): left at the head of the
// buffer, one would hide a Ctrl-C behind it for the rest of the run. At
// most 256 a poll: a BIOS that always has a key waiting stops nothing.
void PollBreak() {
    CheckBreak();
    for (uint16_t keys = 0; keys < 256; ++keys) {
        Registers regs = {};
        regs.ax = 0x0100;  // INT 16h 01h: a key waiting? ZF clear if so
        CallInterrupt(0x16, regs);
        if (regs.flags & 0x40) return;
        uint8_t key = LowByte(regs.ax);
        regs.ax = 0x0000;  // take it out of the buffer
        CallInterrupt(0x16, regs);
        if (key == 0x03) BreakExit();
    }
}

// The window clip's dropped stores are the window stores' own test.
void WindowClipDrop(bool) {}

// INT 10h as it was (dosVideoVector, in the code segment, the one segment an
// interrupt handler can name whatever DS and SS hold), while TeletypeDropper
// stands in its place: the teletype (AH 0Eh) returns at once, every other
// call goes on to it.
extern "C" void TeletypeDropper();
__asm__(R"(
    .section .text.TeletypeDropper, "ax"
TeletypeDropper:
    cmpb $0x0E, %ah
    je 1f
    ljmpw *%cs:dosVideoVector
1:
    iretw
dosVideoVector:
    .long 0
)");

// The vector is one dword, stored with one instruction: no interrupt sees
// it half written.
void ConsoleOffScreen(bool off) {
    static bool isOff;
    static uint32_t saved;
    if (off == isOff) return;
    isOff = off;
    if (off) {
        FarRead(0, 0x40, reinterpret_cast<uint8_t*>(&saved), 4);
        __asm__ volatile("movl %0, %%cs:dosVideoVector" : : "r"(saved) : "memory");
        FarPtr dropper = CodeAddress(TeletypeDropper);
        WindowStore32(0, 0x40, uint32_t(dropper.segment) << 16 | dropper.offset);
    } else {
        WindowStore32(0, 0x40, saved);
    }
}

void ScreenPrint(const char* line) {
    for (const char* c = line;; ++c) {
        Registers regs = {};
        regs.ax = uint16_t(0x0E00 | uint8_t(*c ? *c : '\r'));
        regs.bx = 0x0007;
        CallInterrupt(0x10, regs);
        if (!*c) break;
    }
    Registers regs = {};
    regs.ax = 0x0E0A;
    regs.bx = 0x0007;
    CallInterrupt(0x10, regs);
}
