// The virtual display adapter: video memory, the mode table, windows A and
// B, the linear frame buffer, the logical scan line and display start, the
// DAC, and a count of every window move.
#pragma once
#include <stdint.h>

#include <array>
#include <vector>

#include "../../vbe.h"
#include "dac.h"
#include "mode_table.h"

// The adapter's window geometry and memory, for every mode that does not
// give its own.
struct AdapterGeometry {
    uint16_t windowKb = 64;
    uint16_t granularityKb = 0;  // 0: the window size
    uint32_t memoryKb = 4096;
    // Given as options: the window size and granularity of every mode, over
    // a table's own (a window given alone brings the granularity of its size).
    bool windowGiven = false, granularityGiven = false;
};

// Faults of real cards and emulators, to prove that the self-check sees
// them. All off by default.
struct AdapterFaults {
    bool windowOffByOne = false;  // window positions above 0 land one granule further
    uint16_t moveKb = 0;          // a position unit moves this much, whatever is reported
    uint32_t mirrorKb = 0;        // memory repeats above this size
    // Lost when stored: at 24 bits the byte at each multiple of the window
    // size (the third of a pixel across a window end), at 16 bits the lowest
    // green bit (bit 5 of each pixel's low byte).
    bool dropStraddleByte = false;
    bool dropLowGreen = false;
    // VBE 01h reports window B (present, readable, writable, above window A)
    // where the mode has none.
    bool claimWindowB = false;
    // The window function moves the other window than BL names.
    bool windowFunctionSwapsWindows = false;
    // After a mode set window A shows granule 1 until its first move, while
    // its position reads 0.
    bool windowNotAtZero = false;
    // A 4F02 without bit 15 leaves window A at granule 1, and 05h says so;
    // with bit 15 it stands at 0.
    bool windowOffAfterPlainSet = false;
    bool masksDisagree = false;      // 16-bit modes report the fields of 15 bits
    bool scanLineMaxWrong = false;   // 4F06's maximum scan lines from the mode's own line length
    bool displayStartGarbage = false;  // 4F07 get answers the start in bytes, CX low and DX high
    bool displayStartIgnored = false;  // 4F07 sets and gets the start, but the screen stays
    bool linearShifted = false;        // the linear buffer shows memory 64 KB on from the window's
    bool linearSilent = false;         // nothing answers at PhysBasePtr (reads FFh)
    bool dacWidthIgnored = false;      // 4F08 reports 8 bits, but the DAC keeps 6
};

class Adapter {
public:
    static const uint16_t kTextMode = 0x0003;
    static const uint32_t kGuardBytes = 64;
    enum Window : uint8_t { kWindowA = 0, kWindowB = 1 };

    Adapter(ModeTable table, AdapterGeometry geometry);

    const std::vector<VideoMode>& Modes() const { return table_.modes; }
    const ModeTable& Table() const { return table_; }
    const VideoMode* Find(uint16_t number) const;  // null if not listed
    // The mode information as VBE 01h reports it.
    void FillModeInfo(const VideoMode& mode, ModeInfoBlock& info) const;
    uint16_t BytesPerLine(const VideoMode& mode) const;  // the mode's own line length
    uint16_t WindowKb(const VideoMode& mode) const;
    uint16_t GranularityKb(const VideoMode& mode) const;
    // Window w's attributes and segment for mode, as VBE 01h reports them.
    uint8_t WindowAttributes(const VideoMode& mode, uint8_t w) const;
    uint16_t WindowSegment(const VideoMode& mode, uint8_t w) const;
    ColourField Field(const VideoMode& mode, ColourChannel channel) const;
    // Attribute bit 7 and a PhysBasePtr.
    static bool HasLinearBuffer(const VideoMode& mode);

    // VBE 02h: false for a number it refuses. Clears video memory unless bit
    // 15 is set; bit 14 asks for the linear frame buffer, which the mode must
    // have. VGA modes below 100h are text mode 3 for the adapter, but for those
    // the table lists as graphics modes.
    bool SetMode(uint16_t number);
    // VBE 05h: false for a window the mode does not have (or claims only).
    bool SetWindowPosition(uint8_t window, uint16_t position);
    bool HasWindow(uint8_t window) const;

    // As VBE 03h reports it: bit 14 where the mode was set linear.
    uint16_t CurrentModeNumber() const { return uint16_t(modeNumber_ | (linear_ ? kModeLinear : 0)); }
    const VideoMode* CurrentMode() const { return current_; }  // null in text mode
    bool InGraphicsMode() const { return current_ != nullptr; }
    uint16_t WindowPosition(uint8_t window = kWindowA) const { return positions_[window]; }

    // VBE 06h: the logical scan line of the current mode, in bytes and in
    // whole pixels; a set is refused (false) below the visible width or where
    // the visible lines would not fit the memory.
    uint32_t LineBytes() const { return lineBytes_; }
    uint32_t LinePixels(uint32_t bytes) const;
    uint32_t BytesForPixels(uint32_t pixels) const;
    bool SetLineBytes(uint32_t bytes);
    uint32_t MaxLineBytes() const;
    uint32_t MaxScanLines(uint32_t bytes) const;
    // VBE 07h: the first pixel shown, refused (false) where the screen from
    // there would leave the memory.
    bool SetDisplayStart(uint16_t x, uint16_t y);
    uint16_t DisplayStartX() const { return startX_; }
    uint16_t DisplayStartY() const { return startY_; }
    uint32_t DisplayStartOffset() const;  // in bytes
    uint32_t ScreenStartOffset() const;   // where the screen starts (the same but by fault)

    // The current mode's linear frame buffer at its PhysBasePtr, in banked
    // and linear modes alike, as a card with the faults answers: the bytes of
    // [address, address + count) it holds (0 where it has none there).
    uint32_t ReadPhysical(uint32_t address, uint8_t* into, uint32_t count) const;
    uint32_t WritePhysical(uint32_t address, const uint8_t* from, uint32_t count);

    const uint8_t* Memory() const { return memory_.data() + kGuardBytes; }
    uint8_t* Memory() { return memory_.data() + kGuardBytes; }
    uint32_t MemorySize() const { return memorySize_; }
    // True when nothing wrote into the guard bytes around video memory.
    bool GuardsIntact() const;

    Dac dac;
    // The I/O ports the adapter decodes (the DAC's); others read FFh.
    uint8_t PortIn(uint16_t port) { return dac.PortIn(port); }
    void PortOut(uint16_t port, uint8_t value) { dac.PortOut(port, value); }

    // Every window move (the BIOS counts its calls itself).
    uint32_t windowMoves = 0;

    // Faults change what the adapter does from the next mode set on.
    AdapterFaults faults;
    // A read at segment:offset through the window readable there, as a card
    // with the faults answers; false where no window shows memory.
    bool ReadWindow(uint16_t segment, uint16_t offset, uint8_t& value) const;
    // The same for count bytes from offset on (not past the window's end);
    // returns how many the window showed, 0 where none is readable there.
    uint32_t ReadWindow(uint16_t segment, uint16_t offset, uint8_t* into, uint32_t count) const;
    // The inline stores reach the writable window at segment (false: none).
    bool SelectWriteWindow(uint16_t segment);
    // Puts right what the inline stores wrote that a fault loses; before
    // video memory is read as a whole (a snapshot).
    void CommitStores();

private:
    // Where a window starts in video memory (with the faults), and how much
    // of it shows memory.
    uint32_t WindowStart(uint8_t window) const;
    uint32_t WindowReach(uint32_t start) const;
    bool Readable(uint8_t window) const;
    bool Writable(uint8_t window) const;
    int ReadableAt(uint16_t segment) const;  // the window, -1 none
    void UpdateWindowView();
    void PrimeStores();
    uint8_t Stored(uint32_t address) const;  // as a committed store left it
    // Where a linear address lands in video memory, or false.
    bool LinearToMemory(uint32_t address, uint32_t& at) const;

    ModeTable table_;
    AdapterGeometry geometry_;
    std::vector<uint8_t> memory_;
    uint32_t memorySize_;
    uint16_t modeNumber_ = kTextMode;
    bool linear_ = false;
    const VideoMode* current_ = nullptr;
    uint16_t positions_[2] = {0, 0};
    bool windowFresh_ = false;  // no move of window A since the mode set
    uint8_t writeWindow_ = kWindowA;  // the one the inline stores reach
    uint32_t unitBytes_ = 0, windowBytes_ = 0;  // of the current mode: a position unit (with the faults), the window
    uint32_t lineBytes_ = 0;
    uint16_t startX_ = 0, startY_ = 0;
    // The inline stores' range since the last commit, and the byte a store
    // there loses with its value before.
    bool storeFaults_ = false;  // a fault of the current mode loses stored bits
    bool plainView_ = false;    // the view is writable and no fault moves or changes it
    bool storesPending_ = false;
    uint32_t pendingStart_ = 0, pendingSize_ = 0;
    bool hasLostByte_ = false;
    uint32_t lostAddress_ = 0;
    uint8_t lostValue_ = 0;
};
