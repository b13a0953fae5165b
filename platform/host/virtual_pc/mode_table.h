// The virtual adapter's mode table: the default VESA modes, or one read from
// a file.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// A colour field of a pixel: its width in bits and its lowest bit.
struct ColourField {
    uint8_t size = 0, position = 0;
};
enum ColourChannel { kRed, kGreen, kBlue, kReserved };

struct VideoMode {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t memoryModel = 0;      // 0 text, 3 planar, 4 packed, 6 direct colour
    uint16_t bytesPerLine = 0;    // 0: width x bytes per pixel
    uint16_t windowKb = 0;        // 0: the adapter's default
    uint16_t granularityKb = 0;   // 0: the adapter's default
    bool hasWindowKb = false, hasGranularityKb = false;
    uint16_t segment = 0xA000;      // WinASegment
    uint8_t winAAttributes = 0x07;  // present, readable, writable
    uint16_t segmentB = 0;          // WinBSegment
    uint8_t winBAttributes = 0x00;  // absent
    uint16_t modeAttributes = 0x001B;
    // Red, green, blue, reserved; the depth's own where not given.
    ColourField fields[4];
    bool hasField[4] = {false, false, false, false};
    uint8_t directColourInfo = 0;
    // WinFuncPtr (segment << 16 | offset; 0 null); the virtual BIOS's own
    // entry where not given.
    uint32_t windowFunction = 0;
    bool hasWindowFunction = false;
    uint32_t physBase = 0;  // PhysBasePtr; 0: no linear frame buffer
    // NumberOfPlanes, NumberOfImagePages and the VBE 3.0 LinBytesPerScanLine
    // as a BIOS reported them; derived where not given.
    uint8_t planes = 0, pages = 0;
    uint16_t linBytesPerLine = 0;
    bool hasPlanes = false, hasPages = false, hasLinBytesPerLine = false;
    // Listed, but VBE 01h answers refusedWith and 02h fails (a probe's "M 0112 ax=014F").
    bool refused = false;
    uint16_t refusedWith = 0;
};

// Registers of the low 16 bits a VBE function changed on the BIOS a table was
// probed from (its CLOBBER lines), by function 00h and 01h.
enum ClobberedRegister : uint16_t {
    kChangesBx = 1 << 0, kChangesCx = 1 << 1, kChangesDx = 1 << 2, kChangesSi = 1 << 3,
    kChangesDi = 1 << 4, kChangesBp = 1 << 5, kChangesDs = 1 << 6, kChangesEs = 1 << 7,
};

struct ModeTable {
    std::vector<VideoMode> modes;
    uint32_t memoryKb = 0;  // from a BIOS probe's header line; 0: not given
    // The rest of a probe's VBE 00h answer; the virtual BIOS's own where not given.
    bool hasHeader = false;
    uint16_t version = 0;
    uint32_t capabilities = 0;
    std::string oem;
    // VBE 00h's strings to a VBE 2.0 caller, from a probe's "4F00 VBE2" line
    // that has them; the virtual BIOS's own where not given.
    bool hasVbe2Strings = false;
    std::string vendor, product, revision;
    // Where the BIOS listed its modes: in the caller's block, or at an address
    // of its ROM (C000:0000 and up).
    bool hasModeList = false, modeListInBlock = false;
    uint32_t modeListAddress = 0;  // linear
    uint16_t clobbers[2] = {0, 0};
};

// A BIOS's list of modes ends with FFFFh within 256 entries.
const size_t kMaxTableModes = 255;
// Entries of the 256-byte VBE 00h block's reserved area, from 22h on, FFFFh included.
const size_t kBlockListEntries = (256 - 0x22) / 2;

// The standard VESA modes; all but the planar one have a linear frame buffer here.
ModeTable DefaultModeTable();
const uint32_t kDefaultLinearBase = 0xE0000000;

// A mode with the adapter's defaults for everything but its size and depth
// (bytesPerLine 0: width x bytes per pixel).
VideoMode MakeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t bits,
                   uint16_t bytesPerLine = 0);

// Parses a mode table. On a malformed line returns false and sets error to a
// message that names the line.
bool ParseModeTable(const std::string& text, const std::string& name, ModeTable& table,
                    std::string& error);

// VBE 00h's capabilities: a probed BIOS's, else bit 0 (the DAC can switch
// to 8 bits), as the virtual BIOS has it.
inline uint32_t VbeCapabilities(const ModeTable& table) { return table.hasHeader ? table.capabilities : 0x00000001; }

// The memory model a depth implies when a table does not give one.
uint8_t MemoryModelFor(uint8_t bitsPerPixel);
// The colour fields a depth implies: 5:5:5 with bit 15 reserved, 5:6:5,
// 8:8:8, 8:8:8 with 8 reserved bits; none below 15 bits.
ColourField DefaultField(uint8_t bitsPerPixel, ColourChannel channel);
// bytesPerLine when given, else width x bytes per pixel (0 where that does
// not fit 16 bits, which a table refuses).
uint32_t DerivedBytesPerLine(const VideoMode& mode);
