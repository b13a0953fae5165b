// An 8x16 console font read from a PSF file (gzip-compressed or not) of the
// system's console fonts, for the text screen.
#pragma once
#include <stdint.h>

#include <array>
#include <string>

struct ConsoleFont {
    static const int kWidth = 8, kHeight = 16;
    // Rows of each ASCII character, top first, bit 7 the left pixel; blank
    // for characters the font lacks and for codes 80h and up.
    std::array<std::array<uint8_t, kHeight>, 128> glyphs{};

    const uint8_t* Glyph(uint8_t code) const { return glyphs[code < 128 ? code : 0].data(); }
};

// Reads a PSF 1 or 2 font of 8x16 glyphs. Through its Unicode table when it
// has one, else by glyph number. False with a reason in error.
bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error);

// The first 8x16 font found of those Debian's console-setup-linux and kbd
// install; false with the places looked at in error.
bool LoadSystemConsoleFont(ConsoleFont& font, std::string& error);
