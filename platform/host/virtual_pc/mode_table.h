// The virtual adapter's mode table: the default VESA modes, or one read from
// a file.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct VideoMode {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t memoryModel = 0;      // 3 planar, 4 packed, 6 direct colour
    uint16_t bytesPerLine = 0;    // 0: width x bytes per pixel
    uint16_t windowKb = 0;        // 0: the adapter's default
    uint16_t granularityKb = 0;   // 0: the adapter's default
    bool hasWindowKb = false, hasGranularityKb = false;
    uint16_t segment = 0xA000;
    uint8_t winAAttributes = 0x07;  // present, readable, writable
    uint16_t modeAttributes = 0x001B;
};

struct ModeTable {
    std::vector<VideoMode> modes;
    uint32_t memoryKb = 0;  // from a BIOS probe's header line; 0: not given
};

ModeTable DefaultModeTable();

// A mode with the adapter's defaults for everything but its size and depth
// (bytesPerLine 0: width x bytes per pixel).
VideoMode MakeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t bits,
                   uint16_t bytesPerLine = 0);

// Parses a mode table. On a malformed line returns false and sets error to a
// message that names the line.
bool ParseModeTable(const std::string& text, const std::string& name, ModeTable& table,
                    std::string& error);

// The memory model a depth implies when a table does not give one.
uint8_t MemoryModelFor(uint8_t bitsPerPixel);
