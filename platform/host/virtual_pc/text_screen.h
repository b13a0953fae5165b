// The 80x25 text screen of the virtual PC: what the program printed in the
// text mode, as a DOS console shows it.
#pragma once
#include <stdint.h>

#include <array>
#include <mutex>
#include <string>

class TextScreen {
public:
    static const int kColumns = 80, kRows = 25;

    struct Contents {
        std::array<std::array<char, kColumns>, kRows> cells;
        int cursorRow, cursorColumn;
    };

    TextScreen() { Clear(); }

    // Blank screen, cursor at the top left, as after a mode set.
    void Clear();
    // Teletype output: "\n" starts the next line at its left end, "\r" goes
    // to the left end, "\b" one column back, a tab to the next multiple of 8;
    // a full line wraps and the last line scrolls the screen up.
    void Write(const std::string& text);
    // A copy; callable from any thread.
    Contents Read() const;

private:
    void NewLine();

    mutable std::mutex mutex_;
    Contents contents_;
};
