// The virtual PC's text screen drawn as pixels, with the console font.
#pragma once

#include "virtual_pc/text_screen.h"

struct RgbImage;
struct ConsoleFont;

// The screen at 8x16 pixels a cell, light grey on black, with an underline
// cursor: 640x400.
void RenderText(const TextScreen::Contents& contents, const ConsoleFont& font, RgbImage& image);
