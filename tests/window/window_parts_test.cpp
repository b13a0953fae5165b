// The parts behind the window that run without a display: the text screen,
// the console font, the window's scale, the speaker's square wave, and keys
// pushed from the window into the keyboard.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "frontend/audio_speaker.h"
#include "frontend/display_font.h"
#include "frontend/display_text.h"
#include "frontend/display_window.h"
#include "virtual_pc/keyboard.h"
#include "virtual_pc/virtual_pc.h"
#include "../run_dctest.h"

namespace {

std::string Row(const TextScreen::Contents& contents, int row) {
    std::string text(contents.cells[row].begin(), contents.cells[row].end());
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(TextScreen, WritesAsATeletype) {
    struct Case {
        std::string text;
        std::vector<std::string> rows;  // from the top; the rest blank
        int cursorRow, cursorColumn;
        const char* why;
    };
    std::string lines;
    for (int i = 0; i <= 25; ++i) lines += "L" + std::to_string(i) + "\n";
    const Case kCases[] = {
        {"ab\ncd", {"ab", "cd"}, 1, 2, "a line end goes to the next line's start"},
        {std::string(85, 'x'), {std::string(80, 'x'), "xxxxx"}, 1, 5, "a full line wraps"},
        {std::string(80, 'y') + "\n", {std::string(80, 'y'), ""}, 2, 0, "the wrap and the line end both count"},
        {"111\b \b", {"11"}, 0, 2, "the echo of a backspace"},
        {"\b\bab", {"ab"}, 0, 2, "no backspace past the left edge"},
        {"abc\rX", {"Xbc"}, 0, 1, "a carriage return"},
        {"a\tb", {"a       b"}, 0, 9, "a tab to column 8"},
        {lines, {"L2", "L3"}, 24, 0, "26 lines scroll the first two away"},
    };
    for (const Case& c : kCases) {
        TextScreen screen;
        screen.Write(c.text);
        TextScreen::Contents contents = screen.Read();
        for (int row = 0; row < TextScreen::kRows; ++row) {
            std::string want = row < int(c.rows.size()) ? c.rows[row] : "";
            if (c.text == lines && row < 24) want = "L" + std::to_string(row + 2);
            EXPECT_EQ(Row(contents, row), want) << c.why << ", row " << row;
        }
        EXPECT_EQ(contents.cursorRow, c.cursorRow) << c.why;
        EXPECT_EQ(contents.cursorColumn, c.cursorColumn) << c.why;
    }
}

// A text mode set clears the screen as a BIOS does; a graphics mode set, or
// one that keeps memory, leaves it.
TEST(TextScreen, ATextModeSetClearsIt) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    PcOptions options;
    VirtualPc pc(options, DefaultModeTable(), fds[0]);
    auto setMode = [](uint16_t mode) {
        Registers regs = {};
        regs.ax = 0x4F02;
        regs.bx = mode;
        CallInterrupt(0x10, regs);
        EXPECT_EQ(regs.ax, 0x004F) << mode;
    };
    pc.text.Write("kept");
    setMode(0x111);
    EXPECT_EQ(Row(pc.text.Read(), 0), "kept");
    setMode(0x8003);
    EXPECT_EQ(Row(pc.text.Read(), 0), "kept");
    setMode(0x0003);
    TextScreen::Contents cleared = pc.text.Read();
    EXPECT_EQ(Row(cleared, 0), "");
    EXPECT_EQ(cleared.cursorColumn, 0);
    close(fds[0]);
}

// A PSF font file: header, glyphs (row r of glyph g is g * 16 + r + 1), and
// an optional table.
std::vector<uint8_t> Psf2(int glyphs, int height, const std::vector<uint8_t>& table) {
    std::vector<uint8_t> file = {0x72, 0xB5, 0x4A, 0x86};
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    le32(0), le32(32), le32(table.empty() ? 0 : 1), le32(uint32_t(glyphs)), le32(uint32_t(height)),
        le32(uint32_t(height)), le32(8);
    for (int g = 0; g < glyphs; ++g) {
        for (int r = 0; r < height; ++r) file.push_back(uint8_t(g * 16 + r + 1));
    }
    file.insert(file.end(), table.begin(), table.end());
    return file;
}

std::string WriteFont(const std::string& name, const std::vector<uint8_t>& bytes, bool gzip) {
    std::string path = MakeTempDir("font") + "/" + name;
    if (gzip) {
        gzFile file = gzopen(path.c_str(), "wb");
        gzwrite(file, bytes.data(), unsigned(bytes.size()));
        gzclose(file);
    } else {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

uint8_t FirstRow(const ConsoleFont& font, char c) { return font.Glyph(uint8_t(c))[0]; }

TEST(ConsoleFont, FindsCharactersThroughTheUnicodeTable) {
    // Glyph 0: e acute (two UTF-8 bytes) and 'A'; glyph 1: 'B', then a
    // sequence of 'C' and a combining mark; glyph 2: 'C'; glyph 3: 'A' again.
    std::vector<uint8_t> table = {0xC3, 0xA9, 'A', 0xFF, 'B', 0xFE, 'C', 0xCC, 0x81, 0xFF, 'C', 0xFF, 'A', 0xFF};
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(LoadConsoleFont(WriteFont("table.psf.gz", Psf2(4, 16, table), true), font, error)) << error;
    EXPECT_EQ(FirstRow(font, 'A'), 1) << "the first glyph listed for a character";
    EXPECT_EQ(FirstRow(font, 'B'), 17);
    EXPECT_EQ(FirstRow(font, 'C'), 33) << "not the glyph of a sequence";
    EXPECT_EQ(font.Glyph('A')[15], 16);
    EXPECT_EQ(FirstRow(font, 'D'), 0) << "a character the font lacks is blank";
    EXPECT_EQ(font.Glyph(0xE9)[0], 0) << "codes 80h and up are blank";

    // Without a table glyph n is character n.
    ASSERT_TRUE(LoadConsoleFont(WriteFont("plain.psf", Psf2(128, 16, {}), false), font, error)) << error;
    EXPECT_EQ(FirstRow(font, 'A'), uint8_t('A' * 16 + 1));

    // PSF 1: 256 glyphs of 16 rows, a table of 16-bit words.
    std::vector<uint8_t> psf1 = {0x36, 0x04, 0x02, 16};
    for (int g = 0; g < 256; ++g) {
        for (int r = 0; r < 16; ++r) psf1.push_back(uint8_t(g == 7 ? 0xAA : 0));
    }
    for (int g = 0; g < 256; ++g) {
        uint16_t code = g == 7 ? 'Z' : 0x2500;
        psf1.insert(psf1.end(), {uint8_t(code), uint8_t(code >> 8), 0xFF, 0xFF});
    }
    ASSERT_TRUE(LoadConsoleFont(WriteFont("one.psf", psf1, false), font, error)) << error;
    EXPECT_EQ(FirstRow(font, 'Z'), 0xAA);

    EXPECT_FALSE(LoadConsoleFont(WriteFont("tall.psf", Psf2(4, 14, {}), false), font, error));
    EXPECT_NE(error.find("8x14, not 8x16"), std::string::npos) << error;
    std::vector<uint8_t> cut = Psf2(128, 16, {});
    cut.resize(1000);
    EXPECT_FALSE(LoadConsoleFont(WriteFont("cut.psf", cut, false), font, error));
    EXPECT_FALSE(LoadConsoleFont(WriteFont("text.psf", {'h', 'i', '\n'}, false), font, error));
}

TEST(ConsoleFont, TheSystemFontHasTheCharactersPrinted) {
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(LoadSystemConsoleFont(font, error)) << error;
    for (char c : std::string("Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>.")) {
        bool inked = false;
        for (int r = 0; r < ConsoleFont::kHeight; ++r) inked = inked || font.Glyph(uint8_t(c))[r] != 0;
        EXPECT_EQ(inked, c != ' ') << "'" << c << "'";
    }
}

TEST(Window, ScaleIsTheLargestWholeFactorThatFits) {
    struct Case {
        int width, height, desktopWidth, desktopHeight, scale;
    };
    const Case kCases[] = {
        {320, 200, 1920, 1152, 5},  {640, 400, 1920, 1152, 2}, {640, 480, 1280, 960, 2},
        {640, 480, 1279, 960, 1},   {1280, 1024, 1024, 720, 1}, {800, 600, 3840, 2112, 3},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(WindowScale(c.width, c.height, c.desktopWidth, c.desktopHeight), c.scale)
            << c.width << "x" << c.height << " on " << c.desktopWidth << "x" << c.desktopHeight;
    }
    VideoMode mode;
    mode.number = 0x111, mode.width = 640, mode.height = 480, mode.bitsPerPixel = 16;
    EXPECT_EQ(WindowTitle(&mode), "dctest - 640x480, 16 bits per pixel (mode 111h)");
    EXPECT_EQ(WindowTitle(nullptr), "dctest - 80x25 text");
}

// Samples of tones from time 0, rendered in pieces of the given sizes.
std::vector<int16_t> Render(const std::vector<Tone>& tones, double ms, std::vector<size_t> pieces = {}) {
    size_t count = size_t(ms * SquareWave::kRate / 1000);
    std::vector<int16_t> samples(count);
    SquareWave wave;
    size_t at = 0;
    for (size_t i = 0; at < count; ++i) {
        size_t n = std::min(count - at, pieces.empty() ? count : pieces[i % pieces.size()]);
        wave.Render(tones, double(at) * 1e6 / SquareWave::kRate, &samples[at], n);
        at += n;
    }
    return samples;
}

size_t Sample(double ms) { return size_t(ms * SquareWave::kRate / 1000); }

TEST(SquareWave, PlaysTheDivisorsFrequencyForTheTonesTimes) {
    const uint16_t divisor = uint16_t(kPitHz / 440);  // 440.13 Hz
    std::vector<int16_t> s = Render({{divisor, 10000, 510000}}, 600);
    for (size_t i = 0; i < Sample(10); ++i) ASSERT_EQ(s[i], 0) << "before the tone, sample " << i;
    for (size_t i = Sample(511); i < s.size(); ++i) ASSERT_EQ(s[i], 0) << "after the fade, sample " << i;
    // Sign changes over the whole second of sound: two a period.
    int changes = 0;
    for (size_t i = Sample(10) + 1; i < Sample(510); ++i) changes += (s[i] > 0) != (s[i - 1] > 0);
    double expected = 2 * 0.5 * kPitHz / divisor;
    EXPECT_NEAR(changes, expected, 1.5);
}

TEST(SquareWave, NoClickBetweenTonesOrAtBufferEnds) {
    const uint16_t low = uint16_t(kPitHz / 440), high = uint16_t(kPitHz / 880);
    // Back to back, and with the few microseconds a program takes between
    // one tone's end and the next one's start.
    for (uint64_t gap : {0, 30}) {
        std::vector<Tone> tones = {{low, 0, 100000}, {high, 100000 + gap, 200000}};
        std::vector<int16_t> whole = Render(tones, 220);
        for (size_t i = Sample(1.1); i < Sample(200); ++i) {
            ASSERT_GE(std::abs(whole[i]), SquareWave::kAmplitude * 95 / 100) << "gap " << gap << ", sample " << i;
        }
        // Buffers of any length make the same wave.
        EXPECT_EQ(Render(tones, 220, {1024, 333, 7}), whole) << "gap " << gap;
    }
}

// Runs f on a thread; false if it has not returned within seconds.
template <typename F>
bool ReturnsWithin(double seconds, F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

struct PipeKeyboard {
    PipeKeyboard() {
        EXPECT_EQ(pipe(fds), 0);
        keyboard = std::make_unique<Keyboard>(fds[0]);
    }
    ~PipeKeyboard() {
        keyboard.reset();
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void EndInput() {
        close(fds[1]);
        fds[1] = -1;
    }
    int fds[2];
    std::unique_ptr<Keyboard> keyboard;
};

// The test must take every key pushed before its keyboard goes.
void PushLater(Keyboard& keyboard, std::vector<PcKey> keys) {
    std::thread([&keyboard, keys] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (PcKey key : keys) keyboard.Push(key);
    }).detach();
}

TEST(WindowKeys, APushWakesAWaitOnStandardInput) {
    PipeKeyboard input;  // open, and nothing comes
    Keyboard& keyboard = *input.keyboard;
    PushLater(keyboard, {{'x', 0x2D}, {0, 0x4D}});
    uint16_t codes[3] = {};
    EXPECT_TRUE(ReturnsWithin(5, [&] {
        for (uint16_t& code : codes) code = keyboard.WaitKey();
    }));
    EXPECT_EQ(codes[0], 'x');
    EXPECT_EQ(codes[1], 0) << "a cursor key: two codes";
    EXPECT_EQ(codes[2], 0x4D);
}

TEST(WindowKeys, AfterTheEndOfInputKeysStillComeFromTheWindow) {
    PipeKeyboard input;
    Keyboard& keyboard = *input.keyboard;
    input.EndInput();
    keyboard.TakePushedKeysAfterEnd();
    PushLater(keyboard, {{'k', 0x25}});
    uint16_t code = 0;
    EXPECT_TRUE(ReturnsWithin(5, [&] { code = keyboard.WaitKey(); }));
    EXPECT_EQ(code, 'k');

    keyboard.Stop();
    EXPECT_TRUE(ReturnsWithin(5, [&] { code = keyboard.WaitKey(); })) << "Stop ends every wait";
    EXPECT_EQ(code, 0);
}

TEST(WindowKeys, AReplyTypedInTheWindowIsEchoedKeyByKey) {
    PipeKeyboard input;
    Keyboard& keyboard = *input.keyboard;
    std::string echoed;
    keyboard.echo = [&](const std::string& text) { echoed += text; };
    PushLater(keyboard, {{'1', 2}, {'1', 2}, {'x', 0x2D}, {8, 0x0E}, {0, 0x48}, {'2', 3}, {13, 0x1C}});
    std::string line;
    bool read = false;
    EXPECT_TRUE(ReturnsWithin(5, [&] { read = keyboard.ReadLine(line); }));
    EXPECT_TRUE(read);
    EXPECT_EQ(line, "112");
    EXPECT_EQ(echoed, "11x\b \b2\n") << "the backspace erases, the cursor key gives nothing";

    // A line from standard input is echoed once complete; the terminal showed
    // it already.
    echoed.clear();
    ASSERT_EQ(write(input.fds[1], "10d\n", 4), 4);
    EXPECT_TRUE(keyboard.ReadLine(line));
    EXPECT_EQ(line, "10d");
    EXPECT_EQ(echoed, "10d\n");

    std::thread([&keyboard] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        keyboard.Stop();
    }).detach();
    EXPECT_TRUE(ReturnsWithin(5, [&] { read = keyboard.ReadLine(line); }));
    EXPECT_FALSE(read) << "Stop ends the reply";
}

}  // namespace
