// Console, keyboard, timer, speaker and process services on the virtual PC.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "../../common/hex_reply.h"
#include "../../console.h"
#include "virtual_pc.h"

void ConsolePrint(const char* text) {
    VirtualPc& pc = Pc();
    pc.EndIfStopped();
    if (!pc.adapter.InGraphicsMode()) pc.text.Write(text);
    if (pc.consoleCapture) {
        *pc.consoleCapture += text;
        return;
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void ConsolePrint(const char* text, uint16_t value) {
    std::string out = text;
    size_t at = out.find("%x");
    if (at != std::string::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", unsigned(value));
        out.replace(at, 2, hex);
    }
    ConsolePrint(out.c_str());
}

static_assert(Keyboard::kMaxLine <= 0xFFFF, "a reply line's length fits the parser's 16 bits");

bool ConsoleReadHex(const char* /*format: always "%x"*/, uint16_t& value) {
    Keyboard& keyboard = Pc().keyboard;
    std::string line;
    HexReply reply = HexReply::kBlankLine;
    while (reply == HexReply::kBlankLine && keyboard.ReadLine(line)) {
        reply = ParseHexReply(line.data(), uint16_t(line.size()), value);  // at most kMaxLine
    }
    Pc().EndIfStopped();
    if (keyboard.LineTooLong()) {
        std::fprintf(stderr, "dctest: the reply line is longer than %zu bytes; the run stopped\n",
                     Keyboard::kMaxLine);
        Pc().Exit(2);
    }
    // From here on keys come one at a time, also those typed during a tone.
    keyboard.EnterKeyMode();
    return reply == HexReply::kNumber;
}

uint16_t WaitKey() {
    VirtualPc& pc = Pc();
    pc.BeforeKeyWait();
    pc.keyboard.EnterKeyMode();
    uint16_t code = pc.keyboard.WaitKey();
    pc.EndIfStopped();
    return code;
}

void DelayMs(uint16_t milliseconds) {
    Pc().clock.Delay(milliseconds);
    Pc().EndIfStopped();
}

void SpeakerOn(uint16_t frequency) {
    if (frequency <= 18) return;  // the divisor would not fit the counter
    VirtualPc& pc = Pc();
    pc.speaker.On(uint16_t(kPitHz / frequency), pc.clock.NowUs());
}

void SpeakerOff() {
    VirtualPc& pc = Pc();
    pc.speaker.Off(pc.clock.NowUs());
}

void ExitProgram(uint16_t status) { Pc().Exit(status & 0xFF); }
