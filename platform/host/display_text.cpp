#include "display_text.h"

#include "display_font.h"
#include "screen.h"

void TextScreen::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& row : contents_.cells) row.fill(' ');
    contents_.cursorRow = contents_.cursorColumn = 0;
}

void TextScreen::NewLine() {
    contents_.cursorColumn = 0;
    if (++contents_.cursorRow < kRows) return;
    for (int row = 1; row < kRows; ++row) contents_.cells[row - 1] = contents_.cells[row];
    contents_.cells[kRows - 1].fill(' ');
    contents_.cursorRow = kRows - 1;
}

void TextScreen::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int& column = contents_.cursorColumn;
    for (char c : text) {
        if (c == '\n') {
            NewLine();
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\b') {
            if (column > 0) --column;
        } else if (c == '\t') {
            column = (column / 8 + 1) * 8;
            if (column >= kColumns) NewLine();
        } else {
            contents_.cells[contents_.cursorRow][column] = c;
            if (++column == kColumns) NewLine();
        }
    }
}

TextScreen::Contents TextScreen::Read() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contents_;
}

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
