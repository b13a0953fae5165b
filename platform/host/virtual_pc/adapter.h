// The virtual display adapter: video memory, the mode table, window A, the
// DAC, and a count of every BIOS call it serves.
#pragma once
#include <stdint.h>

#include <array>
#include <vector>

#include "../../vbe.h"
#include "mode_table.h"

// The adapter's window geometry and memory, for every mode that does not
// give its own.
struct AdapterGeometry {
    uint16_t windowKb = 64;
    uint16_t granularityKb = 0;  // 0: the window size
    uint32_t memoryKb = 4096;
};

// Faults of real cards and emulators, to prove that the self-check sees
// them. All off by default.
struct AdapterFaults {
    bool windowOffByOne = false;  // window positions above 0 land one granule further
    uint16_t moveKb = 0;          // a position unit moves this much, whatever is reported
    uint32_t mirrorKb = 0;        // memory repeats above this size
    // Read back as 0: at 24 bits the byte at each multiple of the window size
    // (the third of a pixel across a window end), at 16 bits the lowest
    // green bit (bit 5 of each pixel's low byte). Applied where the
    // self-check reads, since the module's stores are inlined.
    bool dropStraddleByte = false;
    bool dropLowGreen = false;
};

class Adapter {
public:
    static const uint16_t kTextMode = 0x0003;
    static const uint32_t kGuardBytes = 64;

    Adapter(ModeTable table, AdapterGeometry geometry);

    const std::vector<VideoMode>& Modes() const { return modes_; }
    const VideoMode* Find(uint16_t number) const;  // null if not served
    // The mode information as VBE 01h reports it.
    void FillModeInfo(const VideoMode& mode, ModeInfoBlock& info) const;
    uint16_t BytesPerLine(const VideoMode& mode) const;
    uint16_t WindowKb(const VideoMode& mode) const;
    uint16_t GranularityKb(const VideoMode& mode) const;

    // VBE 02h: false for a number it refuses. Clears video memory unless bit
    // 15 is set. VGA modes below 100h are text mode 3 for the adapter.
    bool SetMode(uint16_t number);
    // VBE 05h for window A.
    void SetWindowPosition(uint16_t position);

    uint16_t CurrentModeNumber() const { return modeNumber_; }
    const VideoMode* CurrentMode() const { return current_; }  // null in text mode
    bool InGraphicsMode() const { return current_ != nullptr; }
    uint16_t WindowPosition() const { return windowPosition_; }

    const uint8_t* Memory() const { return memory_.data() + kGuardBytes; }
    uint8_t* Memory() { return memory_.data() + kGuardBytes; }
    uint32_t MemorySize() const { return memorySize_; }
    // True when nothing wrote into the guard bytes around video memory.
    bool GuardsIntact() const;

    // The DAC: 256 entries of 6-bit red, green, blue.
    std::array<std::array<uint8_t, 3>, 256> dac;
    void ResetDac();

    // Every window move (the BIOS counts its calls itself).
    uint32_t windowMoves = 0;

    AdapterFaults faults;
    // A read through window A at offset as a card with the faults answers;
    // false where the window shows no memory.
    bool ReadWindow(uint16_t offset, uint8_t& value) const;

private:
    void UpdateWindowView();

    std::vector<VideoMode> modes_;
    AdapterGeometry geometry_;
    std::vector<uint8_t> memory_;
    uint32_t memorySize_;
    uint16_t modeNumber_ = kTextMode;
    const VideoMode* current_ = nullptr;
    uint16_t windowPosition_ = 0;
};
