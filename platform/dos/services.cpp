// Console, keyboard, timer, speaker and process services under DOS.
#include "../common/hex_reply.h"
#include "../console.h"
#include "../far.h"
#include "dos.h"
#include "dos_text.h"

namespace {

const uint16_t kStdin = 0;
const uint16_t kStdout = 1;

// INT 21h 40h: written at once, to the console or wherever output is redirected.
void WriteStdout(const char* bytes, uint16_t count) {
    FarPtr far = FarAddress(bytes, count);
    Registers regs = {};
    regs.ax = 0x4000;
    regs.bx = kStdout;
    regs.cx = count;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
}

// INT 21h 3Fh: up to count bytes; 0 at the end of input.
uint16_t ReadStdin(char* bytes, uint16_t count) {
    FarPtr far = FarAddress(bytes, count);
    Registers regs = {};
    regs.ax = 0x3F00;
    regs.bx = kStdin;
    regs.cx = count;
    regs.ds = far.segment;
    regs.dx = far.offset;
    DosCall(regs);
    return (regs.flags & 1) ? 0 : regs.ax;  // CF: error
}

// INT 21h 4400h: device information; bit 7 a device, bit 0 the console's input.
bool StdinIsConsole() {
    Registers regs = {};
    regs.ax = 0x4400;
    regs.bx = kStdin;
    DosCall(regs);
    return !(regs.flags & 1) && (regs.dx & 0x81) == 0x81;
}

// One line of standard input into line (the part that fits); false at the
// end of input. The console gives a whole edited line per read, ending in
// CR LF; a file is read a byte at a time so that nothing after the line is
// taken from it.
bool ReadLine(char* line, uint16_t room, uint16_t& length) {
    length = 0;
    if (StdinIsConsole()) {
        length = ReadStdin(line, room);
        return length != 0;
    }
    char byte;
    bool any = false;
    while (ReadStdin(&byte, 1) == 1) {
        any = true;
        if (byte == '\n') break;
        if (length < room) line[length++] = byte;
    }
    return any;
}

uint16_t TickCount() {
    uint16_t ticks;
    __asm__ volatile("movw $0x40, %w0\n\tmovw %w0, %%gs\n\tmovw %%gs:0x6C, %w0" : "=r"(ticks));
    return ticks;
}

// At least milliseconds minus one tick, by the BIOS tick count (18.2 a second).
void WaitTicks(uint16_t milliseconds) {
    uint16_t ticks = uint16_t((uint32_t(milliseconds) * 18206 + 999999) / 1000000);
    uint16_t start = TickCount();
    while (uint16_t(TickCount() - start) < ticks) {  // wraps with the counter
        CheckBreak();
        __asm__ volatile("sti\n\thlt");  // until the next interrupt
    }
}

bool secondCodePending;  // the scan code of a two-code key comes next

}  // namespace

void ConsolePrint(const char* text) { WriteDosText(text, nullptr, WriteStdout); }

void ConsolePrint(const char* text, uint16_t value) { WriteDosText(text, &value, WriteStdout); }

bool ConsoleReadHex(const char* /*format: always "%x"*/, uint16_t& value) {
    char line[128];
    uint16_t length;
    HexReply reply = HexReply::kBlankLine;
    while (reply == HexReply::kBlankLine && ReadLine(line, sizeof line, length)) {
        reply = ParseHexReply(line, length, value);
    }
    return reply == HexReply::kNumber;
}

// INT 21h 07h: no echo, no Ctrl-C check of DOS's own; a two-code key gives 0
// and then its scan code. Ctrl-C (code 3, not as a scan code) ends the run.
uint16_t WaitKey() {
    Registers regs = {};
    regs.ax = 0x0700;
    DosCall(regs);
    CheckBreak();
    uint8_t code = LowByte(regs.ax);
    if (secondCodePending) {
        secondCodePending = false;
    } else {
        if (code == 0x03) BreakExit();
        secondCodePending = code == 0;
    }
    return code;
}

// INT 15h 86h waits in microseconds; where the BIOS lacks it (carry set),
// the tick count serves.
void DelayMs(uint16_t milliseconds) {
    uint32_t microseconds = uint32_t(milliseconds) * 1000;
    Registers regs = {};
    regs.ax = 0x8600;
    regs.cx = uint16_t(microseconds >> 16);
    regs.dx = uint16_t(microseconds);
    CallInterrupt(0x15, regs);
    if (regs.flags & 1) WaitTicks(milliseconds);
    CheckBreak();
}

const uint16_t kPitCommand = 0x43;
const uint16_t kPitChannel2 = 0x42;
const uint16_t kSpeakerGate = 0x61;  // bit 0: timer 2 gate, bit 1: speaker data

void SpeakerOn(uint16_t frequency) {
    if (frequency <= 18) return;  // the divisor would not fit the counter
    uint16_t divisor = uint16_t(1193181u / frequency);
    OutByte(kPitCommand, 0xB6);  // channel 2, low byte then high byte, square wave
    OutByte(kPitChannel2, LowByte(divisor));
    OutByte(kPitChannel2, HighByte(divisor));
    OutByte(kSpeakerGate, InByte(kSpeakerGate) | 0x03);
}

void SpeakerOff() { OutByte(kSpeakerGate, InByte(kSpeakerGate) & 0xFC); }

// Output is never held back, and DOS closes redirected files at exit.
void ExitProgram(uint16_t status) {
    RemoveBreakHandlers();
    Registers regs = {};
    regs.ax = uint16_t(0x4C00 | (status & 0xFF));
    DosCall(regs);
    for (;;) {
    }
}
