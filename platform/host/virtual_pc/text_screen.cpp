#include "text_screen.h"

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
