// dctest display as a user runs it: each case's picture against a model of
// what a correct adapter shows, worked out here from the picture's
// definition; each fault of the virtual adapter that only the screen shows
// fails the one case that looks at it; the lines of cases a BIOS does not
// offer or refuses, and the exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "run_dctest.h"
#include "tools/png_file.h"

namespace {

// ---- The model: video memory as a plain byte array, as the picture's
// definition fills it, and the screen read from it.

struct Geometry {
    int width, height, bytesPerLine, bits;
};

int BytesPerPixel(int bits) { return bits == 15 ? 2 : bits / 8; }

// value of from bits as to bits, its bits repeated below it.
int Widen(int value, int from, int to) {
    int out = 0, shift = to - from;
    for (; shift > 0; shift -= from) out |= value << shift;
    return (shift < 0 ? out | value >> -shift : out | value) & ((1 << to) - 1);
}

// The stored bytes of picture index k, low byte first.
uint32_t PixelOf(int k, int bits) {
    int r = k >> 5, g = (k >> 2) & 7, b = k & 3;
    switch (bits) {
        case 8: return uint32_t(k);
        case 15: return uint32_t(Widen(r, 3, 5) << 10 | Widen(g, 3, 5) << 5 | Widen(b, 2, 5));
        case 16: return uint32_t(Widen(r, 3, 5) << 11 | Widen(g, 3, 6) << 5 | Widen(b, 2, 5));
        default: return uint32_t(Widen(r, 3, 8) << 16 | Widen(g, 3, 8) << 8 | Widen(b, 2, 8));
    }
}

// Lines of one index each (line * 37 + 3), stripes of 2 pixels every 32 from
// column 4 (index C1h + 11 a stripe) down every line, a block of 16 x 16
// cells of 8 x 8 pixels at (8, 8) holding the 256 indices; bytes after a
// line's last whole pixel 0.
std::vector<uint8_t> Memory(const Geometry& g, int lines) {
    std::vector<uint8_t> memory(size_t(lines) * g.bytesPerLine, 0);
    int step = BytesPerPixel(g.bits), linePixels = g.bytesPerLine / step;
    auto put = [&](int row, int col, int k) {
        uint32_t pixel = PixelOf(k & 255, g.bits);
        for (int i = 0; i < step; ++i) memory[size_t(row) * g.bytesPerLine + col * step + i] = uint8_t(pixel >> 8 * i);
    };
    for (int row = 0; row < lines; ++row) {
        for (int col = 0; col < linePixels; ++col) put(row, col, row * 37 + 3);
        for (int stripe = 0, col = 4; col + 2 <= linePixels; ++stripe, col += 32) {
            put(row, col, 0xC1 + 11 * stripe), put(row, col + 1, 0xC1 + 11 * stripe);
        }
    }
    for (int k = 0; k < 256; ++k) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) put(8 + k / 16 * 8 + y, 8 + k % 16 * 8 + x, k);
        }
    }
    return memory;
}

using Rgb = std::array<uint8_t, 3>;

// The palettes of the cases at 8 bits, as 8-bit components on the screen.
Rgb Shown(const std::string& check, int k, bool dac8) {
    auto six = [](int r, int g, int b) { return Rgb{uint8_t(Widen(r, 6, 8)), uint8_t(Widen(g, 6, 8)), uint8_t(Widen(b, 6, 8))}; };
    if (check == "display-start") return six(Widen(k >> 5, 3, 6), Widen((k >> 2) & 7, 3, 6), Widen(k & 3, 2, 6));
    int j = (k + 85) & 255;  // set again from what was read back, turned
    if (check == "display-palette-vbe") {
        Rgb full = {uint8_t(j), uint8_t(255 - j), uint8_t(j * 4 + 3)};
        return dac8 ? full : six(full[0] >> 2, full[1] >> 2, full[2] >> 2);
    }
    return six((255 - j) >> 2, uint8_t(j * 8 + j / 32) >> 2, j >> 2);
}

RgbImage ExpectedScreen(const Geometry& g, int lines, const std::string& check, bool dac8) {
    std::vector<uint8_t> memory = Memory(g, lines);
    int step = BytesPerPixel(g.bits);
    size_t start = check == "display-start" ? size_t(g.bytesPerLine) + 8 * step : 0;  // 8 pixels right, 1 line down
    RgbImage image;
    image.width = g.width, image.height = g.height;
    image.rgb.resize(size_t(g.width) * g.height * 3);
    for (int row = 0; row < g.height; ++row) {
        for (int col = 0; col < g.width; ++col) {
            size_t at = start + size_t(row) * g.bytesPerLine + size_t(col) * step;
            uint32_t pixel = 0;
            for (int i = 0; i < step; ++i) pixel |= uint32_t(memory.at(at + i)) << 8 * i;
            Rgb rgb;
            if (g.bits == 8) {
                rgb = Shown(check, int(pixel), dac8);
            } else if (g.bits == 24) {
                rgb = {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
            } else {
                int green = g.bits == 16 ? 6 : 5, redAt = g.bits == 16 ? 11 : 10;
                rgb = {uint8_t(Widen(pixel >> redAt & 31, 5, 8)), uint8_t(Widen(pixel >> 5 & ((1 << green) - 1), green, 8)),
                       uint8_t(Widen(pixel & 31, 5, 8))};
            }
            std::copy(rgb.begin(), rgb.end(), &image.rgb[(size_t(row) * g.width + col) * 3]);
        }
    }
    return image;
}

// ---- Runs.

struct CaseLine {
    std::string result, detail;
};

// "101h.display-start" -> its result and detail; the markers checked.
std::map<std::string, CaseLine> Lines(const std::string& out) {
    std::map<std::string, CaseLine> cases;
    std::istringstream text(out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(text, line)) all.push_back(line);
    EXPECT_GE(all.size(), 2u) << out;
    if (all.size() < 2) return cases;
    EXPECT_EQ(all.front().rfind("DISPLAY BEGIN  dctest ", 0), 0u) << out;
    EXPECT_EQ(all.back().rfind("DISPLAY END  ", 0), 0u) << out;
    for (size_t i = 1; i + 1 < all.size(); ++i) {
        size_t a = all[i].find("  "), b = all[i].find("  ", a + 2);
        if (a == std::string::npos || b == std::string::npos) {
            ADD_FAILURE() << "not a case line: " << all[i];
            continue;
        }
        cases[all[i].substr(0, a)] = {all[i].substr(a + 2, b - a - 2), all[i].substr(b + 2)};
    }
    return cases;
}

size_t Differing(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return size_t(-1);
    size_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) count += !std::equal(&a.rgb[i], &a.rgb[i] + 3, &b.rgb[i]);
    return count;
}

struct Mode {
    const char* number;
    Geometry geometry;
};

// Modes of the default table and of a table of odd geometries: a 24-bit
// line of 2048 bytes (2 bytes after its last whole pixel), small windows.
const char kOddModes[] =
    "120 640 480 24 bpl=2048 gran=16\n"
    "121 640 480 16 bpl=1344 win=32 gran=8\n"
    "122 320 200 8 win=4 gran=1\n"
    "123 800 600 15 win=16 gran=4\n";

const Mode kDefault[] = {
    {"101", {640, 480, 640, 8}}, {"10D", {320, 200, 640, 15}}, {"111", {640, 480, 1280, 16}},
    {"112", {640, 480, 1920, 24}},
};
const Mode kOdd[] = {
    {"120", {640, 480, 2048, 24}}, {"121", {640, 480, 1344, 16}}, {"122", {320, 200, 320, 8}},
    {"123", {800, 600, 1600, 15}},
};

std::vector<std::string> Checks(const Geometry& g) {
    if (g.bits != 8) return {"display-start"};
    return {"display-start", "display-palette-vbe", "display-palette-ports"};
}

// Runs dctest display over modes with extra options; returns the lines, and
// checks each case shown against the model: equal, or for the case fault
// looks at, different.
std::map<std::string, CaseLine> RunAndCompare(const std::vector<Mode>& modes, std::vector<std::string> options,
                                            const std::string& faultyCase = "", bool dac8 = true) {
    std::string dir = MakeTempDir("display");
    std::vector<std::string> args = {"display", "--headless", "--out", dir};
    args.insert(args.end(), options.begin(), options.end());
    for (const Mode& m : modes) args.push_back(m.number);
    DctestRun run = RunDctest(args, "");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "") << "a fault said it cannot show here";
    auto lines = Lines(run.out);
    for (const Mode& m : modes) {
        const Geometry& g = m.geometry;
        for (const std::string& check : Checks(g)) {
            std::string id = std::string(m.number) + "h." + check;
            EXPECT_EQ(lines[id].result, "READY") << id << ": " << lines[id].detail;
            RgbImage shown;
            std::string error;
            if (!ReadPng(dir + "/" + id + ".png", shown, error)) {
                ADD_FAILURE() << error;
                continue;
            }
            size_t differing = Differing(shown, ExpectedScreen(g, g.height + 2, check, dac8));
            if (check == faultyCase) {
                EXPECT_GT(differing, 0u) << id << " looks the same with the fault";
            } else {
                EXPECT_EQ(differing, 0u) << id;
            }
        }
    }
    return lines;
}

std::string OddTable() {
    std::string path = MakeTempDir("display-table") + "/modes.txt";
    std::ofstream(path) << kOddModes;
    return path;
}

TEST(Display, EveryCaseShowsWhatACorrectAdapterShows) {
    auto lines = RunAndCompare({std::begin(kDefault), std::end(kDefault)}, {});
    EXPECT_EQ(lines["101h.display-start"].detail, "640x480x8  start 8,1, dac 6 bits");
    EXPECT_EQ(lines["101h.display-palette-vbe"].detail,
              "640x480x8  dac 8 bits, set, read back and set turned by 85 through 4F09");
    EXPECT_EQ(lines["101h.display-palette-ports"].detail,
              "640x480x8  dac 6 bits, written, read back and written turned by 85 through the ports");
    EXPECT_EQ(lines["112h.display-start"].detail, "640x480x24  start 8,1");
    RunAndCompare({std::begin(kOdd), std::end(kOdd)}, {"--modes", OddTable()});
}

TEST(Display, EachFaultFailsTheOneCaseThatLooksAtIt) {
    const struct {
        const char* fault;
        const char* check;
    } kFaults[] = {
        {"display-start-ignored", "display-start"},
        {"dac-width-ignored", "display-palette-vbe"},
        {"palette-get-stale", "display-palette-vbe"},
    };
    std::vector<Mode> modes = {kDefault[0], kDefault[2]};
    for (const auto& f : kFaults) {
        SCOPED_TRACE(f.fault);
        RunAndCompare(modes, {"--fault", f.fault}, f.check);
    }
}

TEST(Display, ADacOfSixBitsTakesThePaletteAtSix) {
    // DOSBox's S3 reports no switchable DAC: 4F09's palette goes in at 6 bits.
    auto lines = RunAndCompare({{"101", {640, 480, 640, 8}}}, {"--modes", TestData("dosbox-0.74-s3.txt")}, "", false);
    EXPECT_EQ(lines["101h.display-palette-vbe"].detail,
              "640x480x8  dac 6 bits, set, read back and set turned by 85 through 4F09");
}

TEST(Display, CallsNotOfferedSkipAndCallsRefusedFail) {
    const struct {
        std::vector<std::string> options;
        int status;
        std::string lines;  // between the markers
        std::string end;
    } kCases[] = {
        {{"--fail-vbe", "07", "111"}, 4,
         "111h.display-start  SKIP  640x480x16  4F07 not offered (AX=014Fh)\n", "1 cases: 0 ready, 0 failed, 1 skipped"},
        {{"--fail-vbe", "09", "101"}, 0,
         "101h.display-start  READY  640x480x8  start 8,1, dac 6 bits\n"
         "101h.display-palette-vbe  SKIP  640x480x8  4F09 (set) not offered (AX=014Fh)\n"
         "101h.display-palette-ports  READY  640x480x8  dac 6 bits, written, read back and written turned by 85 "
         "through the ports\n",
         "3 cases: 2 ready, 0 failed, 1 skipped"},
        // The virtual BIOS says its DAC switches: 4F08 must then work.
        {{"--fail-vbe", "08", "101"}, 1,
         "101h.display-start  FAIL  640x480x8  4F08 (6 bits) refused (AX=014Fh)\n"
         "101h.display-palette-vbe  FAIL  640x480x8  4F08 (8 bits) refused (AX=014Fh)\n"
         "101h.display-palette-ports  FAIL  640x480x8  4F08 (6 bits) refused (AX=014Fh)\n",
         "3 cases: 0 ready, 3 failed, 0 skipped"},
        {{"--fail-vbe", "02", "111"}, 1, "111h.display-start  FAIL  640x480x16  4F02 refused the mode\n",
         "1 cases: 0 ready, 1 failed, 0 skipped"},
        {{"--fail-vbe", "01", "111"}, 1, "111h.display-start  FAIL  ?x?x?  4F01 refused (AX=014Fh)\n",
         "1 cases: 0 ready, 1 failed, 0 skipped"},
        {{"13"}, 4, "013h.display-start  SKIP  ?x?x?  not a VESA mode number\n",
         "1 cases: 0 ready, 0 failed, 1 skipped"},
        {{"102"}, 4, "102h.display-start  SKIP  800x600x4  the picture is drawn at 8, 15, 16 and 24 bits\n",
         "1 cases: 0 ready, 0 failed, 1 skipped"},
        // 1024x768 in 768 KB: no two lines below the screen to start from.
        {{"--memory-kb", "768", "105"}, 0,
         "105h.display-start  SKIP  1024x768x8  video memory holds no two lines below the screen\n"
         "105h.display-palette-vbe  READY  1024x768x8  dac 8 bits, set, read back and set turned by 85 through "
         "4F09\n"
         "105h.display-palette-ports  READY  1024x768x8  dac 6 bits, written, read back and written turned by 85 "
         "through the ports\n",
         "3 cases: 2 ready, 0 failed, 1 skipped"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"display", "--headless"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        DctestRun run = RunDctest(args, "");
        std::string body = run.out.substr(std::min(run.out.size(), run.out.find('\n') + 1));
        EXPECT_EQ(run.status, c.status) << c.lines;
        EXPECT_EQ(body, c.lines + "DISPLAY END  " + c.end + "\n");
    }
    DctestRun none = RunDctest({"display", "--headless", "--no-vbe", "111"}, "");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out,
              "DISPLAY BEGIN  dctest " DCTEST_VERSION "\n"
              "bios.controller-information  FAIL  no VESA BIOS (VBE 00h returned AX=4F00h)\n"
              "DISPLAY END  1 cases: 0 ready, 1 failed, 0 skipped\n");
}

TEST(Display, BadUseIsOneLineAndStatusTwo) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } kCases[] = {
        {{"xyz"}, "dctest display: not a mode number in hexadecimal: 'xyz'\n"},
        {{"111", "111"}, "dctest display: mode 111 given twice\n"},
        {{"--out"}, "dctest display: --out needs a folder\n"},
        {{"--snapshots", "x"}, "dctest display: --snapshots does not apply to display (see --help)\n"},
        {{"--out", "/nonexistent/x", "111"}, "dctest display: --out: cannot make /nonexistent/x: No such file or directory\n"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"display", "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DctestRun run = RunDctest(args, "");
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
