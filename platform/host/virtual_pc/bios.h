// The virtual PC's video and keyboard BIOS: INT 10h (VBE 00h to 0Ah, VGA
// 1012h) and INT 16h function 00h, the window function's far entry, the
// interrupt vectors and BIOS data area, with failures on request.
#pragma once
#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "../../registers.h"
#include "adapter.h"
#include "keyboard.h"

// VBE function fn fails at its call-th call, or at every call when call is 0.
struct VbeFailure {
    uint8_t function;
    uint32_t call;
};

// Faults of real video BIOSes (the adapter's own are in AdapterFaults).
struct BiosFaults {
    bool changesBp = false;         // BP comes back changed from every VBE call
    bool infoBlockOverrun = false;  // VBE 00h writes 16 bytes past 512 of the caller's buffer
    bool listWithoutEnd = false;    // the mode list has no FFFFh within 256 entries
    bool listsRefusedMode = false;  // the list carries a mode that VBE 01h refuses
    bool ivtChanged = false;        // VBE 02h rewrites the vector of INT 6Dh
    bool bdaReservedWritten = false;  // VBE 02h writes 40:B9h, reserved, as open VGA BIOSes do
    bool bdaFieldWritten = false;     // VBE 02h changes 40:8Bh, the floppy's data rate
    bool paletteGetStale = false;   // VBE 09h gets the palette as it was before its last set
    bool pmListWithoutEnd = false;  // VBE 0Ah's port list has no FFFFh within the table
    bool scanLineMaxHangs = false;  // VBE 06h BL=03h never returns
    bool scanLineMaxDivides = false;  // VBE 06h BL=03h raises a divide error
};

// The highest VBE function served, and so the highest --fail-vbe takes.
const uint8_t kLastVbeFunction = 0x0A;
// What the list runs on with where it has no end: a number no mode has.
const uint16_t kListFiller = 0x0FFF;

class Bios {
public:
    Bios(Adapter& adapter, Keyboard* keyboard);

    void Interrupt(uint8_t number, Registers& regs);
    // A far call into the video BIOS: its window function (BX and DX as for
    // VBE 05h) at the address VBE 01h reports. false where it has no code.
    bool FarCall(uint16_t segment, uint16_t offset, Registers& regs);

    bool noVbe = false;
    BiosFaults faults;
    // A call that never returned, as the self-check's platform takes it back:
    // the registers it was made with. While hung, INT 10h and the window
    // function do nothing but answer AX = FFFFh, as that platform has it.
    bool hung = false;
    bool hungAtDivide = false;  // taken back at a divide error
    Registers hungCall = {};
    std::vector<VbeFailure> failures;
    // Runs on a mode set that the adapter took, before it is counted.
    std::function<void(uint16_t mode)> onModeSet;

    // Calls served, by interrupt << 16 | function (AX for INT 10h, AH << 8
    // for INT 16h).
    std::map<uint32_t, uint32_t> calls;

    // The mode list as VBE 00h gives it, FFFFh included (and, with a fault,
    // what runs on past 256 entries).
    std::vector<uint16_t> ModeList() const;

private:
    // A window move, the call made most, goes from Interrupt to the adapter
    // through these two inlined, past the cold paths.
    [[gnu::always_inline]] inline void Vbe(Registers& regs);
    [[gnu::always_inline]] inline void WindowControl(uint8_t window, Registers& regs);
    [[gnu::cold]] void Clobber(uint8_t function, Registers& regs);
    [[gnu::cold]] void DacBlock(Registers& regs);
    bool ShouldFail(uint8_t function);
    void ControllerInfo(Registers& regs);
    void ModeInfo(Registers& regs);
    void ScanLine(Registers& regs);
    void DisplayStart(Registers& regs);
    void DacWidth(Registers& regs);
    void Palette(Registers& regs);
    void ProtectedModeTable(Registers& regs);
    uint16_t Version() const;
    void AfterModeSet();

    Adapter& adapter_;
    Keyboard* keyboard_;
    std::array<Dac::Entry, 256> paletteBefore_{};  // for the stale-palette fault
    std::array<uint32_t, 256> vbeCalls_{};  // by function: a window move looks its count up at once
};

// Where CallInterrupt sends its calls.
void InstallBios(Bios* bios);
