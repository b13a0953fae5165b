// The self-check's platform on the virtual PC: a real-time clock in PIT
// ticks, files, reads of window, far and linear memory, the DAC's ports, and
// the window's close.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "../../check_platform.h"
#include "low_memory.h"
#include "virtual_pc.h"
#include "window_access.h"

uint32_t TimerTicks() {
    using namespace std::chrono;
    uint64_t ns = uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    return uint32_t(ns / 1000 * kTimerHz / 1000000);
}

void ErrorPrint(const char* line) { std::fprintf(stderr, "%s\n", line); }

static std::FILE* files[2];

bool OutputFileOpen(uint8_t slot, const char* path) {
    files[slot] = std::fopen(path, "w");
    return files[slot] != nullptr;
}

void OutputFileWrite(uint8_t slot, const char* text) {
    if (files[slot]) std::fputs(text, files[slot]);
}

bool OutputFileClose(uint8_t slot) {
    if (!files[slot]) return false;
    bool written = !std::ferror(files[slot]);
    written = std::fclose(files[slot]) == 0 && written;
    files[slot] = nullptr;
    return written;
}

// A window through the adapter, which answers as its faults make it; other
// segments are the program's own buffers, low memory and the ROM area. What
// shows nothing reads as FFh.
void FarRead(uint16_t segment, uint16_t offset, uint8_t* into, uint16_t count) {
    while (count > 0) {
        uint32_t n = Pc().adapter.ReadWindow(segment, offset, into, count);
        if (n == 0) {
            const uint8_t* byte = HostFarBytes(segment, offset, 1);
            *into = byte ? *byte : 0xFF;
            n = 1;
        }
        into += n, offset = uint16_t(offset + n), count = uint16_t(count - n);
    }
}

bool FarDiffer(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint16_t count, uint16_t& at) {
    // Low memory and the ROM area at once; anything else as FarRead sees it.
    if (const uint8_t* here = HostFarBytes(segment, offset, count)) {
        if (std::memcmp(here, bytes, count) == 0) return false;
        at = uint16_t(std::mismatch(here, here + count, bytes).first - here);
        return true;
    }
    uint8_t now[256];
    for (uint16_t done = 0; done < count;) {
        uint16_t n = uint16_t(count - done < uint16_t(sizeof now) ? count - done : sizeof now);
        FarRead(segment, uint16_t(offset + done), now, n);
        for (uint16_t i = 0; i < n; ++i) {
            if (now[i] != bytes[done + i]) {
                at = uint16_t(done + i);
                return true;
            }
        }
        done = uint16_t(done + n);
    }
    return false;
}

// The program's own memory is the buffers it registered: what far memory
// serves besides low memory and the ROM area.
bool InProgramMemory(FarPtr at, uint16_t count) {
    uint32_t linear = uint32_t(at.segment) * 16 + at.offset;
    return linear >= kLowMemoryBytes && linear < kRomAreaStart && HostFarBytes(at.segment, at.offset, count) != nullptr;
}

void PollBreak() { Pc().EndIfStopped(); }

// The virtual PC's console never draws on a graphics screen.
void ConsoleOffScreen(bool) {}

void ScreenPrint(const char* line) {
    TextScreen& text = Pc().text;
    text.Write(line);
    text.Write("\n");
}

const char* LinearUnreachable() { return nullptr; }

// What the buffer does not hold reads as FFh, as a bus with nothing on it.
void LinearRead(uint32_t address, uint8_t* into, uint16_t count) {
    uint32_t n = Pc().adapter.ReadPhysical(address, into, count);
    std::fill(into + n, into + count, uint8_t(0xFF));
}

void LinearWrite(uint32_t address, const uint8_t* bytes, uint16_t count) {
    Pc().adapter.WritePhysical(address, bytes, count);
}

void DacPortOut(uint16_t port, uint8_t value) { Pc().adapter.PortOut(port, value); }
uint8_t DacPortIn(uint16_t port) { return Pc().adapter.PortIn(port); }

uint8_t CallVideoBiosWatchingHighHalves(Registers& regs) {
    CallInterrupt(0x10, regs);
    return 0;
}

// The virtual BIOS's window function, reached through its far-call entry.
bool CallFarWatchingHighHalves(FarPtr target, Registers& regs, uint8_t& highHalves, bool& unbalanced) {
    highHalves = 0;
    unbalanced = false;
    return Pc().bios.FarCall(target.segment, target.offset, regs);
}

// The virtual BIOS says itself when a call of its never returned.
bool BiosHung(HungCall& call) {
    const Bios& bios = Pc().bios;
    if (bios.hung) call = {bios.hungCall.ax, bios.hungCall.bx, bios.hungCall.cx, false, bios.hungAtDivide};
    return bios.hung;
}

void BiosTrustAgain() { Pc().bios.hung = false; }

// zlib's, on the bytes masked in place (they are scratch), 8 at a time.
uint32_t PlatformCrc32(uint32_t crc, uint8_t* bytes, uint16_t count, uint16_t mask) {
    if (mask != 0xFFFF) {
        const uint64_t wide = 0x0001000100010001ull * mask;  // the mask from an even byte on
        uint16_t i = 0;
        for (; i + 8 <= count; i = uint16_t(i + 8)) {
            uint64_t eight;
            std::memcpy(&eight, bytes + i, 8);
            eight &= wide;
            std::memcpy(bytes + i, &eight, 8);
        }
        for (; i < count; ++i) bytes[i] = uint8_t(bytes[i] & (i & 1 ? mask >> 8 : mask));
    }
    return uint32_t(crc32(crc, bytes, count));
}
