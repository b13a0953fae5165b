// The picture every case draws and the palettes the cases load: each pixel
// is fixed by the mode's size, line length and depth, so that the host build
// draws the same bytes.
#pragma once
#include <stdint.h>

struct PictureMode {
    uint16_t width, height, bytesPerLine;
    uint8_t bitsPerPixel;  // 8, 15, 16 or 24
    uint16_t lines;        // drawn: the screen's, and below it what a moved start shows
};

// Every byte of the first mode.lines lines, their padding too, through the
// graphics module in the mode it has set: a colour a line, stripes every 32
// pixels down the whole line, and a block of the 256 picture indices.
void DrawPicture(const PictureMode& mode);

enum class Palette : uint8_t {
    kIndexColours,  // index k as rrrgggbb: what the direct-colour modes show
    kVbe,           // loaded through 4F09
    kPorts,         // written through the DAC's ports
};

// Entry index of palette at width bits (6 or 8) a component: red, green, blue.
void PaletteEntry(Palette palette, uint8_t index, uint8_t bits, uint8_t rgb[3]);
