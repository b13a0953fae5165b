#include "bios.h"

#include <cstring>

#include "window_access.h"

static Bios* installedBios = nullptr;

void InstallBios(Bios* bios) { installedBios = bios; }

void CallInterrupt(uint8_t number, Registers& regs) {
    if (installedBios) installedBios->Interrupt(number, regs);
}

static const uint16_t kVbeFailed = 0x014F;

bool Bios::ShouldFail(uint8_t function) {
    uint32_t call = ++vbeCalls_[function];
    for (const VbeFailure& failure : failures) {
        if (failure.function == function && (failure.call == 0 || failure.call == call)) return true;
    }
    return false;
}

void Bios::Interrupt(uint8_t number, Registers& regs) {
    if (number == 0x10) {
        if (regs.ax == kVbeSetMode) {
            // Counted from the mode set on, so a stage includes its own switch.
            if (!noVbe && onModeSet) onModeSet(regs.bx);
        }
        ++calls[uint32_t(number) << 16 | regs.ax];
        if (HighByte(regs.ax) == 0x4F) {
            Vbe(regs);
            if (changesBp) regs.bp = uint16_t(regs.bp + 0x0100);
        } else if (regs.ax == 0x1012) {
            uint32_t count = regs.cx;
            const uint8_t* table = HostFarBytes(regs.es, regs.dx, count * 3);
            for (uint32_t i = 0; table && i < count && regs.bx + i < 256; ++i) {
                for (int c = 0; c < 3; ++c) adapter_.dac[regs.bx + i][c] = table[i * 3 + c] & 0x3F;
            }
        }
    } else if (number == 0x16) {
        ++calls[uint32_t(number) << 16 | (regs.ax & 0xFF00)];
        if (HighByte(regs.ax) == 0x00 && keyboard_) regs.ax = keyboard_->ReadBiosKey();
    }
}

void Bios::Vbe(Registers& regs) {
    uint8_t function = LowByte(regs.ax);
    if (noVbe) return;  // no VBE: AX comes back as it went in
    if (function > 0x05 || ShouldFail(function)) {
        regs.ax = kVbeFailed;
        return;
    }
    switch (function) {
        case 0x00: {
            uint8_t* block = HostFarBytesWritable(regs.es, regs.di, 256);
            if (!block) break;
            std::memset(block, 0, 256);
            std::memcpy(block, "VESA", 4);
            block[4] = 0x00, block[5] = 0x02;  // version 2.0
            uint16_t memory64k = uint16_t(adapter_.MemorySize() / 65536);
            std::memcpy(block + 0x12, &memory64k, 2);
            // The mode list, in the block's own reserved area.
            uint16_t listOffset = uint16_t(regs.di + 0x22);
            std::memcpy(block + 0x0E, &listOffset, 2);
            std::memcpy(block + 0x10, &regs.es, 2);
            size_t at = 0x22;
            for (const VideoMode& mode : adapter_.Modes()) {
                if (at + 4 > 256) break;
                std::memcpy(block + at, &mode.number, 2);
                at += 2;
            }
            uint16_t end = 0xFFFF;
            std::memcpy(block + at, &end, 2);
            break;
        }
        case 0x01: {
            const VideoMode* mode = adapter_.Find(regs.cx);
            uint8_t* block = HostFarBytesWritable(regs.es, regs.di, 256);
            if (!mode || !block) {
                regs.ax = kVbeFailed;
                return;
            }
            ModeInfoBlock info;
            adapter_.FillModeInfo(*mode, info);
            std::memcpy(block, &info, sizeof info);
            break;
        }
        case 0x02:
            if (!adapter_.SetMode(regs.bx)) {
                regs.ax = kVbeFailed;
                return;
            }
            break;
        case 0x03:
            regs.bx = adapter_.CurrentModeNumber();
            break;
        case 0x04:
            regs.ax = kVbeFailed;  // save/restore state is not served
            return;
        case 0x05:
            if (LowByte(regs.bx) != 0) {  // only window A
                regs.ax = kVbeFailed;
                return;
            }
            if (HighByte(regs.bx) == 0) {
                adapter_.SetWindowPosition(regs.dx);
            } else {
                regs.dx = adapter_.WindowPosition();
            }
            break;
    }
    regs.ax = kVbeOk;
}
