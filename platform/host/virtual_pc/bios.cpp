#include "bios.h"

#include <algorithm>
#include <cstring>

#include "low_memory.h"
#include "window_access.h"

static Bios* installedBios = nullptr;

void InstallBios(Bios* bios) { installedBios = bios; }

void CallInterrupt(uint8_t number, Registers& regs) {
    ++hostWindowVersion;
    if (installedBios) installedBios->Interrupt(number, regs);
}

namespace {

const uint16_t kVbeFailed = 0x014F;
const uint16_t kVbeInvalidInMode = 0x034F;  // AH 03h: not in the current video mode

void Put16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }
uint16_t Get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

uint8_t* RomAt(uint32_t farPointer) { return HostRomArea() + (LinearOf(farPointer) - kRomAreaStart); }

void PutString(uint8_t* at, const std::string& text, size_t room) {
    size_t n = std::min(text.size(), room - 1);
    std::memcpy(at, text.data(), n);
    at[n] = 0;
}

// The interrupt vector of INT n in low memory.
uint8_t* Vector(uint8_t n) { return HostLowMemory() + 4 * n; }
void SetVector(uint8_t n, uint32_t farPointer) { Put16(Vector(n), uint16_t(farPointer)), Put16(Vector(n) + 2, uint16_t(farPointer >> 16)); }

// A byte or word of the BIOS data area at 0040:offset.
uint8_t* Bda(uint16_t offset) { return HostLowMemory() + 0x400 + offset; }

const char kOwnOem[] = "dctest virtual VBE adapter";


}  // namespace

Bios::Bios(Adapter& adapter, Keyboard* keyboard) : adapter_(adapter), keyboard_(keyboard) {
    // The video BIOS's ROM: its header, OEM string and window function
    // (mov ax,4F05h; int 10h; retf, which is what a far call gets served as).
    uint8_t* rom = HostRomArea();
    std::memset(rom, 0, kRomAreaBytes);
    rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 0x40;  // an option ROM of 32 KB
    const ModeTable& table = adapter_.Table();
    PutString(RomAt(kRomOem), table.hasHeader ? table.oem : kOwnOem, 128);
    const uint8_t kWindowFunctionCode[] = {0xB8, 0x05, 0x4F, 0xCD, 0x10, 0xCB};
    std::memcpy(RomAt(kRomWindowFunction), kWindowFunctionCode, sizeof kWindowFunctionCode);
    RomAt(kRomVideoEntry)[0] = 0xCF;  // iret

    // Every vector at an iret of the system BIOS, the video ones in this ROM.
    uint8_t* low = HostLowMemory();
    std::memset(low, 0, kLowMemoryBytes);
    uint8_t* systemRom = HostRomArea() + (0xFFF53 - kRomAreaStart);
    *systemRom = 0xCF;
    for (int n = 0; n < 256; ++n) SetVector(uint8_t(n), 0xF000FF53);
    SetVector(0x10, kRomVideoEntry);
    SetVector(0x6D, kRomVideoEntry);
    SetVector(0x1F, kRomFont8x8 + 128 * 8);
    SetVector(0x43, kRomFont8x8);
    Put16(Bda(0x10), 0x0026);  // equipment: a floppy, 80x25 colour
    Put16(Bda(0x13), 640);     // KB of conventional memory
    Put16(Bda(0x63), 0x03D4);  // the CRT controller's port
    AfterModeSet();
}

// The BIOS data area's video fields and the graphics font vector follow the
// mode, as a VGA BIOS keeps them.
void Bios::AfterModeSet() {
    const VideoMode* mode = adapter_.CurrentMode();
    *Bda(0x49) = mode ? uint8_t(mode->number) : uint8_t(Adapter::kTextMode);
    Put16(Bda(0x4A), mode ? uint16_t(mode->width / 8) : 80);
    Put16(Bda(0x4C), mode ? 0 : 4096);
    *Bda(0x84) = mode ? uint8_t(mode->height / 16 - 1) : 24;
    Put16(Bda(0x85), 16);
    SetVector(0x43, mode ? kRomFont8x16 : kRomFont8x8);
}

bool Bios::ShouldFail(uint8_t function) {
    uint32_t call = ++vbeCalls_[function];
    for (const VbeFailure& failure : failures) {
        if (failure.function == function && (failure.call == 0 || failure.call == call)) return true;
    }
    return false;
}

void Bios::Interrupt(uint8_t number, Registers& regs) {
    if (number == 0x10 && hung) {
        regs.ax = 0xFFFF;
        return;
    }
    bool scanLineMax = number == 0x10 && regs.ax == 0x4F06 && LowByte(regs.bx) == 0x03;
    if (scanLineMax && (faults.scanLineMaxHangs || faults.scanLineMaxDivides)) {
        hung = true;
        hungAtDivide = faults.scanLineMaxDivides;
        hungCall = regs;
        regs.ax = 0xFFFF;
        return;
    }
    if (number == 0x10) {
        if (regs.ax == kVbeSetMode) {
            // Counted from the mode set on, so a stage includes its own switch.
            if (!noVbe && onModeSet) onModeSet(regs.bx);
        }
        ++calls[uint32_t(number) << 16 | regs.ax];
        if (HighByte(regs.ax) == 0x4F) {
            uint8_t function = LowByte(regs.ax);
            Vbe(regs);
            if (faults.changesBp) regs.bp = uint16_t(regs.bp + 0x0100);
            if (function <= 0x01) Clobber(function, regs);
        } else if (regs.ax == 0x1012) {
            DacBlock(regs);
        }
    } else if (number == 0x16) {
        ++calls[uint32_t(number) << 16 | (regs.ax & 0xFF00)];
        if (HighByte(regs.ax) == 0x00 && keyboard_) regs.ax = keyboard_->ReadBiosKey();
    }
}

// What the BIOS a table was probed from changed, as its CLOBBER lines say.
void Bios::Clobber(uint8_t function, Registers& regs) {
    uint16_t clobbers = adapter_.Table().clobbers[function];
    uint16_t* changed[] = {&regs.bx, &regs.cx, &regs.dx, &regs.si, &regs.di, &regs.bp, &regs.ds, &regs.es};
    for (int i = 0; i < 8; ++i) {
        if (clobbers & (1u << i)) *changed[i] = uint16_t(*changed[i] + 0x0100);
    }
}

// INT 10h 1012h: CX DAC registers from BX on, from the table at ES:DX.
void Bios::DacBlock(Registers& regs) {
    uint32_t count = regs.cx;
    const uint8_t* table = HostFarBytes(regs.es, regs.dx, count * 3);
    for (uint32_t i = 0; table && i < count && regs.bx + i < 256; ++i) {
        adapter_.dac.Set(uint8_t(regs.bx + i), Dac::Entry{table[i * 3], table[i * 3 + 1], table[i * 3 + 2]});
    }
}

void Bios::Vbe(Registers& regs) {
    uint8_t function = LowByte(regs.ax);
    if (noVbe) return;  // no VBE: AX comes back as it went in
    if (function > kLastVbeFunction || ShouldFail(function)) {
        regs.ax = kVbeFailed;
        return;
    }
    regs.ax = kVbeOk;
    switch (function) {
        case 0x00:
            ControllerInfo(regs);
            break;
        case 0x01:
            ModeInfo(regs);
            break;
        case 0x02:
            if (!adapter_.SetMode(regs.bx)) {
                regs.ax = kVbeFailed;
                break;
            }
            AfterModeSet();
            if (faults.ivtChanged) Put16(Vector(0x6D), uint16_t(Get16(Vector(0x6D)) + 1));
            if (faults.bdaReservedWritten) ++*Bda(0xB9);
            if (faults.bdaFieldWritten) ++*Bda(0x8B);
            break;
        case 0x03:
            regs.bx = adapter_.CurrentModeNumber();
            break;
        case 0x04:
            regs.ax = kVbeFailed;  // save/restore state is not served
            break;
        case 0x05:
            WindowControl(LowByte(regs.bx), regs);
            break;
        case 0x06:
            ScanLine(regs);
            break;
        case 0x07:
            DisplayStart(regs);
            break;
        case 0x08:
            DacWidth(regs);
            break;
        case 0x09:
            Palette(regs);
            break;
        case 0x0A:
            ProtectedModeTable(regs);
            break;
    }
}

uint16_t Bios::Version() const {
    uint16_t version = adapter_.Table().version;
    return version ? version : 0x0200;
}

std::vector<uint16_t> Bios::ModeList() const {
    std::vector<uint16_t> list;
    for (const VideoMode& mode : adapter_.Modes()) list.push_back(mode.number);
    if (faults.listsRefusedMode) {
        // The lowest VESA number from 100h on that the table lacks.
        uint16_t number = 0x100;
        while (adapter_.Find(number) != nullptr) ++number;
        list.push_back(number);
    }
    if (faults.listWithoutEnd) list.resize(300, kListFiller);
    list.push_back(0xFFFF);
    return list;
}

// VBE 00h: 256 bytes, or 512 to a caller that asks with "VBE2" (VBE 2.0 on):
// the OEM strings then lie in the block's own OEM area. The mode list lies
// in ROM, or in the block's reserved area where the probed BIOS put it there.
void Bios::ControllerInfo(Registers& regs) {
    uint32_t room = HostFarRoom(regs.es, regs.di);
    uint8_t* block = HostFarBytesWritable(regs.es, regs.di, room);
    if (block == nullptr || room == 0) return;  // no buffer to fill
    const ModeTable& table = adapter_.Table();
    uint16_t version = Version();
    bool vbe2 = room >= 4 && std::memcmp(block, "VBE2", 4) == 0 && version >= 0x0200;
    uint8_t answer[512 + 16] = {};
    std::memcpy(answer, "VESA", 4);
    Put16(answer + 0x04, version);
    Put32(answer + 0x06, kRomOem);
    Put32(answer + 0x0A, VbeCapabilities(table));
    Put16(answer + 0x12, uint16_t(adapter_.MemorySize() / 65536));
    auto inBlock = [&](uint16_t at) { return uint32_t(regs.es) << 16 | uint16_t(regs.di + at); };
    std::vector<uint16_t> list = ModeList();
    if (table.modeListInBlock && !faults.listWithoutEnd) {
        for (size_t i = 0; i < list.size(); ++i) Put16(answer + 0x22 + 2 * i, list[i]);
        Put32(answer + 0x0E, inBlock(0x22));
    } else {
        uint32_t linear = table.hasModeList && !table.modeListInBlock ? table.modeListAddress : LinearOf(kRomModeList);
        uint8_t* rom = HostRomArea() + (linear - kRomAreaStart);
        for (size_t i = 0; i < list.size() && linear + 2 * i + 2 <= kRomAreaStart + kRomAreaBytes; ++i) {
            Put16(rom + 2 * i, list[i]);
        }
        Put32(answer + 0x0E, (linear & 0xF0000) << 12 | (linear & 0xFFFF));
    }
    size_t size = 256;
    if (vbe2) {
        // The strings of a probed BIOS's "4F00 VBE2" line, else its own; 64
        // bytes each, room for the longest a probe line gives.
        size = 512;
        Put16(answer + 0x14, 0x0100);  // OemSoftwareRev
        PutString(answer + 0x100, reinterpret_cast<const char*>(RomAt(kRomOem)), 64);
        PutString(answer + 0x140, table.hasVbe2Strings ? table.vendor : "dctest", 64);
        PutString(answer + 0x180, table.hasVbe2Strings ? table.product : "virtual VBE adapter", 64);
        PutString(answer + 0x1C0, table.hasVbe2Strings ? table.revision : "1.0", 64);
        Put32(answer + 0x06, inBlock(0x100));
        Put32(answer + 0x16, inBlock(0x140));
        Put32(answer + 0x1A, inBlock(0x180));
        Put32(answer + 0x1E, inBlock(0x1C0));
    }
    if (faults.infoBlockOverrun) {
        std::memcpy(answer + 512, "dctest: overrun!", 16);
        size = sizeof answer;
    }
    std::memcpy(block, answer, std::min<size_t>(size, room));
}

void Bios::ModeInfo(Registers& regs) {
    const VideoMode* mode = adapter_.Find(regs.cx);
    uint32_t room = std::min<uint32_t>(HostFarRoom(regs.es, regs.di), sizeof(ModeInfoBlock));
    uint8_t* block = HostFarBytesWritable(regs.es, regs.di, room);
    if (mode == nullptr || mode->refused || block == nullptr || room == 0) {
        regs.ax = mode && mode->refused ? mode->refusedWith : kVbeFailed;
        return;
    }
    ModeInfoBlock info;
    adapter_.FillModeInfo(*mode, info);
    std::memcpy(block, &info, room);
}

// VBE 05h and the window function: BH 00h sets window BL to DX, 01h gets it.
void Bios::WindowControl(uint8_t window, Registers& regs) {
    uint8_t subfunction = HighByte(regs.bx);
    if (subfunction == 0 && adapter_.SetWindowPosition(window, regs.dx)) return;
    if (subfunction == 1 && adapter_.HasWindow(window)) {
        regs.dx = adapter_.WindowPosition(window);
        return;
    }
    regs.ax = kVbeFailed;
}

bool Bios::FarCall(uint16_t segment, uint16_t offset, Registers& regs) {
    uint32_t linear = uint32_t(segment) * 16 + offset;
    bool served = linear == LinearOf(kRomWindowFunction);
    for (const VideoMode& mode : adapter_.Modes()) {
        served = served || (mode.hasWindowFunction && mode.windowFunction != 0 && linear == LinearOf(mode.windowFunction));
    }
    if (!served) return false;
    if (hung) {
        regs.ax = 0xFFFF;
        return true;
    }
    uint8_t window = LowByte(regs.bx);
    if (adapter_.faults.windowFunctionSwapsWindows && window < 2) window ^= 1;
    regs.ax = kVbeOk;
    WindowControl(window, regs);
    return true;
}

// VBE 06h: BL 00h sets the line in pixels (CX), 02h in bytes, 01h gets it,
// 03h gets the most the memory allows.
void Bios::ScanLine(Registers& regs) {
    if (!adapter_.InGraphicsMode()) {
        regs.ax = kVbeInvalidInMode;
        return;
    }
    switch (LowByte(regs.bx)) {
        case 0x00:
            if (!adapter_.SetLineBytes(adapter_.BytesForPixels(regs.cx))) regs.ax = kVbeFailed;
            break;
        case 0x01:
            break;
        case 0x02:
            if (!adapter_.SetLineBytes(regs.cx)) regs.ax = kVbeFailed;
            break;
        case 0x03:
            regs.bx = uint16_t(adapter_.MaxLineBytes());
            regs.cx = uint16_t(adapter_.LinePixels(adapter_.MaxLineBytes()));
            return;
        default:
            regs.ax = kVbeFailed;
            break;
    }
    if (regs.ax != kVbeOk) return;
    uint32_t bytes = adapter_.LineBytes();
    regs.bx = uint16_t(bytes);
    regs.cx = uint16_t(adapter_.LinePixels(bytes));
    const VideoMode& mode = *adapter_.CurrentMode();
    regs.dx = uint16_t(adapter_.MaxScanLines(adapter_.faults.scanLineMaxWrong ? adapter_.BytesPerLine(mode) : bytes));
}

// VBE 07h: BL 00h and 80h (at the retrace) set the first pixel shown to
// column CX of line DX, 01h gets it.
void Bios::DisplayStart(Registers& regs) {
    if (!adapter_.InGraphicsMode()) {
        regs.ax = kVbeInvalidInMode;
        return;
    }
    switch (LowByte(regs.bx)) {
        case 0x00:
        case 0x80:
            if (!adapter_.SetDisplayStart(regs.cx, regs.dx)) regs.ax = kVbeFailed;
            break;
        case 0x01:
            regs.bx = 0x0001;  // BH 00h
            regs.cx = adapter_.DisplayStartX();
            regs.dx = adapter_.DisplayStartY();
            if (adapter_.faults.displayStartGarbage) {
                uint32_t offset = adapter_.DisplayStartOffset();
                regs.cx = uint16_t(offset), regs.dx = uint16_t(offset >> 16);
            }
            break;
        default:
            regs.ax = kVbeFailed;
            break;
    }
}

// VBE 08h: BL 00h sets the DAC to BH bits a component, where the
// capabilities say it can switch; 01h gets the width. BH comes back as it is.
void Bios::DacWidth(Registers& regs) {
    uint8_t width;
    switch (LowByte(regs.bx)) {
        case 0x00:
            if (!(VbeCapabilities(adapter_.Table()) & 1)) {
                regs.ax = kVbeInvalidInMode;  // a DAC of 6 bits only
                return;
            }
            width = adapter_.dac.SetWidth(HighByte(regs.bx), adapter_.faults.dacWidthIgnored);
            break;
        case 0x01:
            width = adapter_.dac.Width();
            break;
        default:
            regs.ax = kVbeFailed;
            return;
    }
    regs.bx = uint16_t(width << 8 | LowByte(regs.bx));
}

// VBE 09h (VBE 2.0 on): BL 00h and 80h set CX entries from DX on, from ES:DI
// (blue, green, red, alignment a entry), 01h gets them; no secondary palette.
void Bios::Palette(Registers& regs) {
    uint8_t subfunction = LowByte(regs.bx);
    bool set = subfunction == 0x00 || subfunction == 0x80;
    uint32_t count = regs.cx, first = regs.dx;
    uint8_t* table = HostFarBytesWritable(regs.es, regs.di, count * 4);
    if (Version() < 0x0200 || (!set && subfunction != 0x01) || first + count > 256 || table == nullptr) {
        regs.ax = kVbeFailed;
        return;
    }
    Dac& dac = adapter_.dac;
    if (set) {
        for (int i = 0; i < 256; ++i) paletteBefore_[i] = dac.Get(uint8_t(i));
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = table + 4 * i;
            dac.Set(uint8_t(first + i), Dac::Entry{e[2], e[1], e[0]});
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Dac::Entry& rgb = faults.paletteGetStale ? paletteBefore_[first + i] : dac.Get(uint8_t(first + i));
        uint8_t* e = table + 4 * i;
        e[0] = rgb[2], e[1] = rgb[1], e[2] = rgb[0], e[3] = 0;
    }
}

// VBE 0Ah (VBE 2.0 on), BL 00h: ES:DI to the protected-mode table in ROM and
// CX its length. The table: offsets of the code for 05h, 07h and 09h and of
// the list of ports (FFFFh) and memory ranges (FFFFh) that code touches.
void Bios::ProtectedModeTable(Registers& regs) {
    if (Version() < 0x0200 || LowByte(regs.bx) != 0x00) {
        regs.ax = kVbeFailed;
        return;
    }
    // Never run: the virtual PC has no protected mode. Each routine calls
    // the real-mode entry (mov eax,4F0xh; int 10h; ret), bytes enough to
    // show that the table has code where it says.
    std::vector<uint8_t> table(8);
    auto routine = [&](uint8_t function) {
        uint16_t at = uint16_t(table.size());
        const uint8_t code[] = {0xB8, function, 0x4F, 0x00, 0x00, 0xCD, 0x10, 0xC3};
        table.insert(table.end(), code, code + sizeof code);
        return at;
    };
    Put16(&table[0], routine(0x05));
    Put16(&table[2], routine(0x07));
    Put16(&table[4], routine(0x09));
    Put16(&table[6], uint16_t(table.size()));
    const uint16_t kList[] = {0x03C8, 0x03C9, 0xFFFF, 0xFFFF};  // the DAC's ports, no memory
    for (uint16_t word : kList) table.push_back(uint8_t(word)), table.push_back(uint8_t(word >> 8));
    if (faults.pmListWithoutEnd) table.resize(table.size() - 4);
    std::memcpy(RomAt(kRomProtectedModeTable), table.data(), table.size());
    regs.es = uint16_t(kRomProtectedModeTable >> 16);
    regs.di = uint16_t(kRomProtectedModeTable);
    regs.cx = uint16_t(table.size());
}
