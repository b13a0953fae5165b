#include "display_text.h"

#include "display_font.h"
#include "virtual_pc/screen.h"

void RenderText(const TextScreen::Contents& contents, const ConsoleFont& font, RgbImage& image) {
    const uint8_t kGrey = 0xAA;  // the BIOS's light grey on black
    image.width = TextScreen::kColumns * ConsoleFont::kWidth;
    image.height = TextScreen::kRows * ConsoleFont::kHeight;
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);
    for (int row = 0; row < TextScreen::kRows; ++row) {
        for (int column = 0; column < TextScreen::kColumns; ++column) {
            const uint8_t* glyph = font.Glyph(uint8_t(contents.cells[row][column]));
            bool cursor = row == contents.cursorRow && column == contents.cursorColumn;
            for (int line = 0; line < ConsoleFont::kHeight; ++line) {
                uint8_t bits = glyph[line];
                if (cursor && line >= ConsoleFont::kHeight - 2) bits = 0xFF;
                uint8_t* out = &image.rgb[((size_t(row) * ConsoleFont::kHeight + line) * image.width +
                                           size_t(column) * ConsoleFont::kWidth) * 3];
                for (int x = 0; x < ConsoleFont::kWidth; ++x, out += 3) {
                    if (bits & (0x80 >> x)) out[0] = out[1] = out[2] = kGrey;
                }
            }
        }
    }
}
