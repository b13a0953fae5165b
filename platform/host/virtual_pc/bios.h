// The virtual PC's video and keyboard BIOS: INT 10h (VBE 00h to 05h, VGA
// 1012h) and INT 16h function 00h, with failures on request.
#pragma once
#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "../../registers.h"
#include "adapter.h"
#include "keyboard.h"

// VBE function fn (0 to 5) fails at its call-th call, or at every call when
// call is 0.
struct VbeFailure {
    uint8_t function;
    uint32_t call;
};

class Bios {
public:
    Bios(Adapter& adapter, Keyboard* keyboard) : adapter_(adapter), keyboard_(keyboard) {}

    void Interrupt(uint8_t number, Registers& regs);

    bool noVbe = false;
    // A fault of some BIOSes: BP comes back changed from every VBE call.
    bool changesBp = false;
    std::vector<VbeFailure> failures;
    // Runs on a mode set that the adapter took, before it is counted.
    std::function<void(uint16_t mode)> onModeSet;

    // Calls served, by interrupt << 16 | function (AX for INT 10h, AH << 8
    // for INT 16h).
    std::map<uint32_t, uint32_t> calls;

private:
    void Vbe(Registers& regs);
    bool ShouldFail(uint8_t function);

    Adapter& adapter_;
    Keyboard* keyboard_;
    std::array<uint32_t, 256> vbeCalls_{};  // by function: a window move looks its count up at once
};

// Where CallInterrupt sends its calls.
void InstallBios(Bios* bios);
