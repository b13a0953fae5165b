// The built program and compare fed hostile input: each case gets its one
// line of message and its status, runs in bounded memory, and leaves nothing
// behind that it was not asked to write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "../run_dctest.h"
#include "tools/png_file.h"

namespace {

namespace fs = std::filesystem;

// Cases that expect only this line are those where the run stops at the reply line. Standard
// output is held to its start alone, so output after the prompt would not fail them.
const std::string kPrompt = "Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>\n";
// Built from kPrompt, so kPrompt has to stay defined above it: objects in one source file are
// initialized in the order they are defined.
const std::string kDialogue = kPrompt +
                              "At the tone. . . the present routine is finished. \n"
                              "Hit any key (which one is that) to continue.\n";
// Compared with all of standard error, so the words, the number and the closing line end must
// match the program's message exactly.
const std::string kTooLong = "dctest: the reply line is longer than 4096 bytes; the run stopped\n";
const std::string kNotServed = "This mode has no window A that the program can draw through.\n";

// Most significant byte first, the order PNG uses for lengths, sizes and CRCs: 640 (280h) is
// appended as 00 00 02 80.
void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone while the CRC
// also covers the four letters of the type, so type and data are joined first. An empty chunk such
// as IEND still gets a length of 0 and the CRC of its letters.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, uint32_t(data.size()));
    std::string body = type + data;
    out += body;
    Put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG whose header declares the size, with an empty image: the size is all
// a reader may look at before it refuses the file.
void HeaderOnlyPng(const std::string& path, uint32_t width, uint32_t height) {
    // The signature and the chunk CRCs are real, so a reader gets as far as the declared size. The
    // IDAT holds no zlib stream, so the picture itself could not be decoded.
    std::string png = "\x89PNG\r\n\x1a\n", header;
    Put32(header, width);
    Put32(header, height);
    // The length 5 has to be given: built from the bare literal, the string would end at the first
    // zero byte, after two of the five. With the two sizes before it the header has the 13 bytes
    // an IHDR needs.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", "");
    Chunk(png, "IEND", "");
    std::ofstream(path, std::ios::binary) << png;
}

// The expected messages count these pixels (32 * 16 = 512), so a change here must reach them. The
// width also keeps the low bytes made in WriteForm within a byte, and the height is the number of
// palette entries.
const int kWidth = 32, kHeight = 16;  // 512 pixels

// Wraps at 256, so the samples spread over the byte's range. Sample(1, 2, 1) is 13 + 14 + 85 =
// 112; the last pixel's third sample is 195 + 217 + 170 = 582, stored as 70.
uint8_t Sample(int row, int col, int c) { return uint8_t(row * 13 + col * 7 + c * 85); }

// Samples are pushed row by row, red, green and blue together with no padding, so pixel (row, col)
// starts at (row * kWidth + col) * 3. Rows and WriteForm index the picture by that rule.
RgbImage Reference() {
    RgbImage image;
    image.width = kWidth, image.height = kHeight;
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            for (int c = 0; c < 3; ++c) image.rgb.push_back(Sample(row, col, c));
        }
    }
    return image;
}

// Each row one colour, the first of the row in Reference.
RgbImage Rows() {
    // Starts from Reference for the size and the allocated samples; each sample is then
    // overwritten. With one colour a row the picture has at most 16 colours, which is what lets it
    // be stored as a palette image.
    RgbImage image = Reference();
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            for (int c = 0; c < 3; ++c) image.rgb[(size_t(row) * kWidth + col) * 3 + c] = Sample(row, 0, c);
        }
    }
    return image;
}

// Green and blue take the red sample, so one grey sample a pixel holds the whole picture, and the
// 16-bit grey file can be compared with it once it is expanded to RGB.
RgbImage Grey() {
    RgbImage image = Reference();
    for (size_t i = 0; i < image.rgb.size(); i += 3) image.rgb[i + 1] = image.rgb[i + 2] = image.rgb[i];
    return image;
}

// The picture as a PNG of another format, with the same samples as stored
// (16-bit ones with the 8-bit value as high byte and noise below).
enum class Form { kRgb16, kRgbGamma1, kPalette, kGrey16 };

// Each form gets a picture it can hold without loss: Grey for the grey file, Rows for the palette,
// Reference for the two RGB forms. The cases compare each file with the plain PNG of the same
// picture, so a change of picture here needs the matching change in the case table.
void WriteForm(const std::string& path, Form form) {
    RgbImage image = form == Form::kGrey16 ? Grey() : form == Form::kPalette ? Rows() : Reference();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // The bit depth is that of one sample. A palette image's samples are indices, 8 bits here, one
    // byte a pixel.
    int depth = form == Form::kRgb16 || form == Form::kGrey16 ? 16 : 8;
    int type = form == Form::kPalette ? PNG_COLOR_TYPE_PALETTE
               : form == Form::kGrey16 ? PNG_COLOR_TYPE_GRAY
                                       : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, kWidth, kHeight, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (form == Form::kPalette) {
        // One entry a row.
        for (int row = 0; row < kHeight; ++row) {
            // Entry number row is the colour Rows gives that row, so the pixel bytes written below
            // are simply the row number.
            palette.push_back({Sample(row, 0, 0), Sample(row, 0, 1), Sample(row, 0, 2)});
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    // Declares a gamma of 1.0. The stored samples stay the same, so a reader that corrected for
    // the chunk would get other values, and the case that expects 0 differing pixels would fail.
    if (form == Form::kRgbGamma1) png_set_gAMA_fixed(png, info, PNG_GAMMA_LINEAR);
    // Writes the header and the chunks set so far, which is why the palette and the gamma are set
    // above it and the rows come after.
    png_write_info(png, info);
    for (int row = 0; row < kHeight; ++row) {
        std::vector<uint8_t> bytes;
        for (int col = 0; col < kWidth; ++col) {
            const uint8_t* rgb = &image.rgb[(size_t(row) * kWidth + col) * 3];
            if (form == Form::kPalette) {
                bytes.push_back(uint8_t(row));
            } else if (form == Form::kGrey16) {
                // PNG stores 16-bit samples high byte first, so the picture's value leads. The low
                // byte runs from 0 to 155 over a row and must have no effect on the comparison.
                bytes.insert(bytes.end(), {rgb[0], uint8_t(col * 5)});
            } else if (form == Form::kRgb16) {
                // Low bytes from FFh down to E0h tell taking the high byte from rounding. The
                // green sample of pixel (0, 0) is 55h, stored as 55FFh: its high byte is 85, while
                // scaling 22015 / 257 = 85.7 would round to 86 and count as a difference.
                for (int c = 0; c < 3; ++c) bytes.insert(bytes.end(), {rgb[c], uint8_t(0xFF - col)});
            } else {
                bytes.insert(bytes.end(), rgb, rgb + 3);
            }
        }
        png_write_row(png, bytes.data());
    }
    png_write_end(png, nullptr);
    // The file is closed separately and last: libpng does not close a file handed to png_init_io.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// One colour throughout, as only the size matters to its users. The cast makes the product a
// size_t before it is multiplied, so large sides do not overflow int.
RgbImage Solid(int width, int height) {
    RgbImage image;
    image.width = width, image.height = height;
    image.rgb.assign(size_t(width) * height * 3, 0x40);
    return image;
}

// The stream is a temporary that is destroyed, and so flushed and closed, at the end of the
// statement; the file is complete when a run opens it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Every file and folder below dir, as paths relative to it.
std::set<std::string> Listing(const std::string& dir) {
    // A set, because directory iteration has no fixed order. Folders are listed as well as files,
    // so a case that leaves snapshots has to name both s and s/stage-1.png.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(fs::relative(entry.path(), dir).string());
    }
    return names;
}

// A log of DCCHECK's lines, one a line.
using LogLines = std::vector<std::string>;

// Line ends are stripped, and element i is line i + 1 of the file; the expected line numbers in
// the case table rest on that difference of one.
LogLines ReadLines(const std::string& path) {
    LogLines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Puts a line end after every line, the last included, so a log read with ReadLines and written
// unchanged keeps its line numbers.
void WriteLines(const std::string& path, const LogLines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    WriteText(path, text);
}

// The index of the line that starts with start.
size_t Find(const LogLines& lines, const std::string& start) {
    for (size_t i = 0; i < lines.size(); ++i) {
        // Looking backwards from position 0 can match only at the start of the line. The first
        // match wins, so a short prefix such as 111h.stage may stop at an earlier line than the
        // one meant.
        if (lines[i].rfind(start, 0) == 0) return i;
    }
    // Records the failure and lets the test go on with index 0. Callers use the result unchecked,
    // so after this message the failures that follow from it mean little.
    ADD_FAILURE() << "no line starts with " << start;
    return 0;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, as that would match at
    // every step and never end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// 111h's lines of the log, as mode number's, at geometry, each stage's result as given.
LogLines ModeLike(const LogLines& log, uint16_t number, const std::string& geometry, const std::string& stages) {
    // The longest id is FFFFh. with its terminating zero, 7 characters. Mode 0x120 gives 120h. and
    // replaces the 111h. in each copied line.
    char id[8];
    std::snprintf(id, sizeof id, "%03Xh.", unsigned(number));
    LogLines mode;
    // Takes the whole block of the mode, both ends included: mode-information is its first line
    // and timer its last.
    for (size_t i = Find(log, "111h.mode-information"); i <= Find(log, "111h.timer"); ++i) {
        std::string line = log[i];
        if (line.find("stage-") != std::string::npos) {
            // The two blanks on each side make PASS match as a whole field only. Just the stage
            // lines change their result; the mode's other checks keep the one they had.
            Replace(line, "  PASS  ", "  " + stages + "  ");
            if (stages == "UNVERIFIED") line += ", no reference";
        }
        Replace(line, "111h.", id);
        // Only the geometry is rewritten. The CRCs remain those of the 640x480x16 picture, so the
        // log is well formed but its stages do not belong to the size they name; the case of 256
        // such modes expects status 1, not 0.
        Replace(line, "640x480x16", geometry);
        mode.push_back(line);
    }
    return mode;
}

// DCCHECK logs for --verify, made from a real one of 111h and 112h: each
// with one thing changed that DCCHECK could not have written.
void VerifyFixtures(const std::string& dir) {
    // A real run supplies the base log, so the altered logs follow the program's current lines and
    // order. It has to end with 0, since the cases count on both of its modes having passed.
    EXPECT_EQ(RunDctest({"check", "111", "112", "--log", dir + "/v-base.log"}, "").status, 0);
    EXPECT_EQ(RunDctest({"check", "101", "--log", dir + "/v-none.log"}, "").status, 0);  // 8 bits: no stage
    // Kept unchanged; the alterations below are made on a copy that is taken afresh. The v-fail
    // log is the exception and builds on the one before it.
    const LogLines base = ReadLines(dir + "/v-base.log");
    LogLines log = base;
    // The line now says FAIL while the end marker still counts two passes, so the log contradicts
    // itself and is refused with status 2.
    log[Find(log, "111h.pixel-format")] = "111h.pixel-format  FAIL  640x480x16  green 5@5, expected 6@5";
    WriteLines(dir + "/v-fail-passed.log", log);
    // With the end marker brought into line with the FAIL, the log agrees with itself. It is then
    // accepted as a log and the run ends with 1 for the failure it records.
    log.back() = "DCCHECK END  2 modes: 1 passed, 1 failed, 0 unverified, 0 skipped; checked by depth: 16 bits 1, 24 bits 1";
    WriteLines(dir + "/v-fail.log", log);
    log = base;
    // The end of an erase range is not erased, hence the + 1 that takes the timer line too. The
    // end marker, still counting two modes, is the line the refusal names.
    log.erase(log.begin() + long(Find(log, "112h.mode-information")), log.begin() + long(Find(log, "112h.timer")) + 1);
    WriteLines(dir + "/v-mode-gone.log", log);
    log = base;
    // Cuts the tail of 111h's block, so 112h begins while 111h is open. The refusal is expected at
    // 112h's first line, whose number is its index in the base log less 2: one more for counting
    // from 1, three fewer for the lines erased.
    log.erase(log.begin() + long(Find(log, "111h.bios-data-area")), log.begin() + long(Find(log, "111h.timer")) + 1);
    WriteLines(dir + "/v-not-ended.log", log);
    log = base;
    // The inserted line takes the place of 112h's first line, so the line number looked up in the
    // base log is the one the refusal must name.
    log.insert(log.begin() + long(Find(log, "112h.mode-information")), "115h.stage-1  PASS  800x600x16  crc 15C5BA7C");
    WriteLines(dir + "/v-never-begun.log", log);
    log = base;
    // Replaces a line rather than adding one, which keeps the line numbers of the base log valid
    // for the expected message.
    log[Find(log, "111h.palette")] = "111h.frobnicate  PASS  640x480x16";
    WriteLines(dir + "/v-unknown.log", log);
    log = base;
    // After the swap stage-2 stands where stage-1 was, so the refusal comes at stage-1's old line
    // and not at the second of the two.
    std::swap(log[Find(log, "111h.stage-1")], log[Find(log, "111h.stage-2")]);
    WriteLines(dir + "/v-order.log", log);
    log = base;
    log[Find(log, "111h.registers")] = "111h.registers  INFO  640x480x16";
    WriteLines(dir + "/v-info.log", log);
    log = base;
    // The second registers line goes in just before timer, inside the block that is still open, so
    // it is a repeated case and not one of a mode never begun.
    log.insert(log.begin() + long(Find(log, "111h.timer")), "111h.registers  PASS  640x480x16");
    WriteLines(dir + "/v-twice.log", log);
    log = base;
    Replace(log[Find(log, "111h.stage-2")], "640x480x16", "640x400x16");
    WriteLines(dir + "/v-shape.log", log);
    log = base;
    // The line keeps its valid start, so its length alone is at fault. The expected message gives
    // the line's number and the limit of 240 characters and repeats none of the text.
    log[Find(log, "111h.window-function")] += "  " + std::string(40000, 'x');
    WriteLines(dir + "/v-long.log", log);
    log = base;
    // The marker is the last line, so the shortened log has one line fewer, and the expected
    // message names that last remaining line.
    log.pop_back();
    WriteLines(dir + "/v-noend.log", log);
    log = base;
    // The counts stay right; only the reason added behind them is one the reader does not know,
    // and the whole marker is refused for it.
    log.back() += "; ended: the video BIOS hung thrice";
    WriteLines(dir + "/v-hung-thrice.log", log);
    // One mode whose page the virtual PC cannot hold: UNVERIFIED, not a failure.
    LogLines huge(base.begin(), base.begin() + long(Find(base, "111h.mode-information")));
    // A line of 21845 pixels at 3 bytes is 65535 bytes, the most a 16-bit line length holds, and
    // 65535 such lines make about 4 GB. The stages are marked UNVERIFIED with no reference, and
    // the run is expected to end with 3.
    for (const std::string& line : ModeLike(base, 0x120, "21845x65535x24", "UNVERIFIED")) huge.push_back(line);
    // The end marker is written by hand to match the single mode above; a wrong count would have
    // the log refused before the page size played a part.
    huge.push_back("DCCHECK END  1 modes: 0 passed, 0 failed, 1 unverified, 0 skipped; checked by depth: 24 bits 1");
    WriteLines(dir + "/v-huge.log", huge);
    // As many modes as DCCHECK checks, each of the largest page: one reference for all.
    for (int count : {256, 257}) {
        // Copies just the lines before the first mode, the head of the log, so that the modes made
        // below are the only ones in it.
        LogLines many(base.begin(), base.begin() + long(Find(base, "111h.mode-information")));
        for (int m = 0; m < count; ++m) {
            // 8192 * 2 * 4096 bytes are exactly 64 MB, the largest page still drawn for a
            // reference. Each mode gets its own number, from 200h up to 2FFh or 300h, so none is
            // refused as a repeat.
            for (const std::string& line : ModeLike(base, uint16_t(0x200 + m), "8192x4096x16", "PASS")) many.push_back(line);
        }
        // The marker counts what was written, so the log of 257 modes is refused for their number
        // alone, at the first line of the last one.
        many.push_back("DCCHECK END  " + std::to_string(count) + " modes: " + std::to_string(count) +
                       " passed, 0 failed, 0 unverified, 0 skipped; checked by depth: 16 bits " + std::to_string(count));
        WriteLines(dir + "/v-" + std::to_string(count) + ".log", many);
    }
}

// The fixtures, made once for all cases.
std::string Fixtures() {
    // The first call makes the folder and later ones return its path at once. The path is static,
    // so the files have to stay unchanged for every user in the process.
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = std::string(HOSTILE_SCRATCH) + "/fixtures";
    // Clears what an earlier run left. Without it mkfifo below would fail on the existing name,
    // and stale files would stay in the folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // One side is far over 8192 though the pixel count, a million, is well below 8192 * 8192. The
    // refusal must therefore look at each side, not at the area.
    HeaderOnlyPng(dir + "/wide.png", 1000000, 1);
    HeaderOnlyPng(dir + "/tall.png", 1, 1000000);
    // 37837 * 37837 * 3 is 4294915707 bytes, just under 2^32; a side one pixel longer would take
    // the product past 32 bits.
    HeaderOnlyPng(dir + "/huge.png", 37837, 37837);
    // As RGB this would take 1.2 GB, more than the 1 GB the child may have, so the picture has to
    // be refused before memory is taken for it.
    HeaderOnlyPng(dir + "/20000.png", 20000, 20000);
    // Exactly at the side limit, so this and the column are both read, and the comparison ends at
    // the differing sizes with status 1 rather than at a refusal with 2.
    EXPECT_TRUE(WritePng(dir + "/row8192.png", Solid(8192, 1)));
    EXPECT_TRUE(WritePng(dir + "/column8192.png", Solid(1, 8192)));
    EXPECT_TRUE(WritePng(dir + "/reference.png", Reference()));
    EXPECT_TRUE(WritePng(dir + "/grey.png", Grey()));
    EXPECT_TRUE(WritePng(dir + "/rows.png", Rows()));
    WriteForm(dir + "/rgb16.png", Form::kRgb16);
    WriteForm(dir + "/gamma1.png", Form::kRgbGamma1);
    WriteForm(dir + "/palette.png", Form::kPalette);
    WriteForm(dir + "/grey16.png", Form::kGrey16);
    // The field counts units of 64 KB and is accepted from 1 to 1024, that is up to 64 MB. In 16
    // bits 65536 would become 0 and 70000 would become 4464, while 65535 fits and stands for
    // nearly 4 GB. The text is also part of the file name that the cases use.
    for (const char* blocks : {"65536", "70000", "65535", "-1", "0", "16x"}) {
        WriteText(dir + "/mem" + blocks + ".txt",
                  std::string("4F00 ax=004F sig=VESA ver=0200 mem64k=") + blocks + " oem=\"x\"\nM 0111 640x480 bpp16\n");
    }
    WriteText(dir + "/mem16.txt", "4F00 ax=004F sig=VESA ver=0200 mem64k=16 oem=\"x\"\nM 0111 640x480 bpp16\n");
    // Crafted "4F00 VBE2" lines: a string longer than the probe prints, one
    // without its closing quote, strings after a call that failed.
    const std::string kVbe2 = "4F00 VBE2 ax=004F sig=VESA ver=0300 vendor=\"";
    // One character past the 56 accepted. The prefix string ends with vendor's opening quote, so
    // each text added to it starts inside that string.
    WriteText(dir + "/vbe2-long.txt", kVbe2 + std::string(57, 'v') + "\" product=\"p\" rev=\"r\"\n");
    WriteText(dir + "/vbe2-quote.txt", kVbe2 + "v\" product=\"p\" rev=\"r\n");
    // The failure is in the high byte of ax=014F. The strings are well formed here; it is their
    // presence after a failed call that is refused.
    WriteText(dir + "/vbe2-failed.txt", "4F00 VBE2 ax=014F sig=VESA ver=0300 vendor=\"<b>\" product=\"p\" rev=\"r\"\n");
    WriteText(dir + "/zero.txt", "111 0 480 16\n");
    WriteText(dir + "/zero-probe.txt", "M 0111 640x0 bpp16\n");
    // Two modes alike but for the window attributes: 124 has a window A that cannot be written,
    // 125 has none. Both must end with the same message and with no snapshot saved.
    WriteText(dir + "/window.txt", "124 640 480 16 attr=01\n125 640 480 16 attr=00\n");
    // 65535 pixels of 3 bytes take 196605 bytes a line, which 16 bits would cut to 65533, a value
    // that looks plausible; hence the refusal when the table is read.
    WriteText(dir + "/wrap.txt", "114 65535 2 24\n");
    // The same mode in the two line formats a table accepts, so the check for repeats has to work
    // across both.
    WriteText(dir + "/twice.txt", "111 640 480 16\nM 0111 640x480 bpp16\n");
    std::string many;
    for (int i = 0; i < 300; ++i) many += std::to_string(1000 + i) + " 320 200 16\n";
    WriteText(dir + "/many.txt", many);
    WriteText(dir + "/masks.txt", "M 0111 640x480 bpp16 R5@11 G6@ B5@0\n");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. The program has
    // to find out what kind of file it is first, or the case would hang.
    EXPECT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // DCCHECK logs for --verify: one case line between the markers.
    VerifyFixtures(dir);
    // The first three values would look right if cut to their field: 66176 is 65536 + 640, 10111h
    // is 10000h + 111h and 272 is 256 + 16. They must be refused, not reduced.
    for (auto [name, line] : std::initializer_list<std::pair<const char*, const char*>>{
             {"wide", "111h.stage-1  PASS  66176x480x16  crc 15C5BA7C"},
             {"mode5", "10111h.stage-1  PASS  640x480x16  crc 15C5BA7C"},
             {"depth", "111h.stage-1  PASS  640x480x272  crc 15C5BA7C"},
             {"crc9", "111h.stage-1  PASS  640x480x16  crc 15C5BA7C0"},
             {"zero", "111h.stage-1  PASS  0x0x16  crc 00000000"},
             {"cut", "111h.stage-2  PASS  640x4"},
             {"lead", "0111h.stage-1  PASS  640x480x16  crc 15C5BA7C"},
             {"stage8", "101h.stage-1  PASS  640x480x8  crc 15C5BA7C"},
             {"nocrc", "111h.stage-1  UNVERIFIED  640x480x16  no reference"},
             {"escape", "111h.stage-1  PASS  640x480x16  crc 15C5BA7C  \x1b[2J"},
         }) {
        WriteText(dir + "/v-" + name + ".log",
                  std::string("DCCHECK BEGIN  dctest\n") + line + "\nDCCHECK END  1 modes: 1 passed, 0 failed\n");
    }
    WriteText(dir + "/v-old.log", "111h 640x480x16  stages  PASS  crc 15C5BA7C 8B73DB76 5F633DA2\n");
    WriteText(dir + "/v-empty.log", "");
    WriteText(dir + "/empty.txt", "");
    // 1 GB that takes no disk: refused at the size limit, not read whole.
    int big = open((dir + "/v-1g.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Growing the empty file with ftruncate leaves a hole that reads as zeros. The cases use it
    // twice, as a log with a limit of 4096 KB and as a mode table with a limit of 1024 KB.
    EXPECT_EQ(ftruncate(big, off_t(1) << 30), 0);
    close(big);
    return dir;
}

// The child's memory is limited so that an allocation the size of a huge
// picture fails rather than succeeds slowly.
void LimitMemory() {
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory alone is larger
    // Soft and hard limit are both 1 GB, and resource limits are kept across exec. It must be
    // called in the child only: in the test process it would hold for the rest of the run.
    rlimit memory = {rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
}

// One row of the table, filled in the order of the fields, so a new field belongs at the end.
// Fields left out are empty: no written means the case's folder must stay empty, no inChild means
// no further setup, and an empty out leaves standard output unchecked.
struct HostileCase {
    const char* what;
    std::vector<std::string> args;  // {fx}: the fixtures, {out}: the case's own folder
    std::string input;
    int status;
    // An empty string demands that nothing at all is written to standard error. The folder names
    // are expanded here and in args, but not in input or out.
    std::string err;                 // all of standard error
    std::string out;                 // the start of standard output
    std::set<std::string> written;   // what the case leaves in {out}
    std::function<void()> inChild;   // besides the memory limit and {out} as working folder
};

// Puts the real folders in place of the two marks, in any number of places. Each search starts
// again at the front, so a folder's path must not contain the mark it replaces, or the loop would
// not end.
std::string Expand(std::string text, const std::string& fixtures, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{fx}", fixtures}, {"{out}", out}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

TEST(HostileInput, EachGetsItsMessageAndStatusAndWritesNothingUnasked) {
    std::string fx = Fixtures();
    // With 111 behind them, 4093 blanks make a reply of 4096 bytes, the longest accepted; with
    // 1110 it is 4097 and refused. The line end does not count.
    std::string blanks65535(65535, ' '), blanks70000(70000, ' '), blanks4093(4093, ' ');
    std::string fault5000(5000, 'x');
    std::vector<std::string> modes65 = {"check"};
    // 65 different numbers, 100 to 164, so the run is refused for one mode more than the 64
    // allowed and not for a repeat.
    for (int m = 0; m < 65; ++m) modes65.push_back(std::to_string(100 + m));
    // Holds the fixture folder's mark, which is expanded only when a case runs. One case takes the
    // first 24 characters, up to and including the blank after --verify:, so a change of this text
    // must adjust that number.
    const std::string kVerify = "dctest check: --verify: {fx}/v-";
    // Expected line numbers are worked out from this log, not written as constants, so most of
    // them stay right when a check is added to a mode's block.
    const LogLines base = ReadLines(fx + "/v-base.log");
    // Gives the line number in the file, counted from 1. The two blanks end the name, so an id
    // matches its own line and not a longer name that begins with it.
    auto L = [&](const std::string& id) { return std::to_string(Find(base, id + "  ") + 1); };
    // The lines from one mode's start to the next. It says how far the end marker moves up when a
    // mode is removed, and where the 257th mode begins after 256 blocks.
    const size_t block = Find(base, "112h.mode-information") - Find(base, "111h.mode-information");
    // The counts of the untouched base log, for the cases whose marker no longer fits the lines
    // above it.
    const std::string kTwo = "2 modes: 2 passed, 0 failed, 0 unverified, 0 skipped; checked by depth: 16 bits 1, 24 bits 1";
    const std::string kBegin = "DCCHECK BEGIN  dctest ";
    auto toFull = [] {
        // Writing to this device fails as on a full disk. It takes the place of standard output
        // before the program starts, so the program meets the error in its own writes.
        int full = open("/dev/full", O_WRONLY);
        if (full >= 0) dup2(full, 1), close(full);
    };
    // The message repeats the refused line, so each case adds its own value and the rest of the
    // line behind this.
    const std::string kMemLine = ": expected mem64k= from 1 to 1024: 4F00 ax=004F sig=VESA ver=0200 mem64k=";
    const HostileCase kCases[] = {
        // Pictures whose size alone would take gigabytes.
        {"1: a wide capture against a tall reference", {"compare", "{fx}/wide.png", "{fx}/tall.png", "--depth", "24"},
         "", 2, "dctest compare: cannot read {fx}/wide.png: 1000000x1 is larger than 8192x8192\n"},
        {"1: the largest sides, crossed", {"compare", "{fx}/row8192.png", "{fx}/column8192.png", "--depth", "24"},
         "", 1, "", "sizes differ: capture 8192x1, reference 1x8192\n"},
        {"2: 37837x37837 declared in a header", {"compare", "{fx}/reference.png", "{fx}/huge.png", "--depth=16"},
         "", 2, "dctest compare: cannot read {fx}/huge.png: 37837x37837 is larger than 8192x8192\n"},
        {"2: 20000x20000", {"compare", "{fx}/20000.png", "{fx}/reference.png", "--depth", "16"}, "", 2,
         "dctest compare: cannot read {fx}/20000.png: 20000x20000 is larger than 8192x8192\n"},
        // Samples compared as stored.
        {"3: 16-bit samples by their high byte", {"compare", "{fx}/rgb16.png", "{fx}/reference.png", "--depth", "24"},
         "", 0, "", "0 of 512 pixels differ at 24 bits per pixel\n"},
        {"3: a gAMA chunk changes nothing", {"compare", "{fx}/gamma1.png", "{fx}/reference.png", "--depth", "24"},
         "", 0, "", "0 of 512 pixels differ at 24 bits per pixel\n"},
        {"3: palette expanded", {"compare", "{fx}/palette.png", "{fx}/rows.png", "--depth", "24"}, "", 0, "",
         "0 of 512 pixels differ"},
        {"3: 16-bit grey expanded", {"compare", "{fx}/grey16.png", "{fx}/grey.png", "--depth", "24"}, "", 0, "",
         "0 of 512 pixels differ"},
        // Video memory from a probe file's header.
        {"4: mem64k=65536 wrapped to 0", {"--list-modes", "--modes", "{fx}/mem65536.txt"}, "", 2,
         "dctest: --modes: {fx}/mem65536.txt:1" + kMemLine + "65536 oem=\"x\"\n"},
        {"4: mem64k=70000", {"--list-modes", "--modes", "{fx}/mem70000.txt"}, "", 2,
         "dctest: --modes: {fx}/mem70000.txt:1" + kMemLine + "70000 oem=\"x\"\n"},
        {"4: mem64k=65535 filled 4 GB", {"--list-modes", "--modes", "{fx}/mem65535.txt"}, "", 2,
         "dctest: --modes: {fx}/mem65535.txt:1" + kMemLine + "65535 oem=\"x\"\n"},
        {"4: mem64k=-1", {"--list-modes", "--modes", "{fx}/mem-1.txt"}, "", 2,
         "dctest: --modes: {fx}/mem-1.txt:1" + kMemLine + "-1 oem=\"x\"\n"},
        {"4: mem64k=0", {"--list-modes", "--modes", "{fx}/mem0.txt"}, "", 2,
         "dctest: --modes: {fx}/mem0.txt:1" + kMemLine + "0 oem=\"x\"\n"},
        {"4: mem64k=16x", {"--list-modes", "--modes", "{fx}/mem16x.txt"}, "", 2,
         "dctest: --modes: {fx}/mem16x.txt:1" + kMemLine + "16x oem=\"x\"\n"},
        {"4: mem64k=16 still gives 1 MB", {"--list-modes", "--modes", "{fx}/mem16.txt"}, "", 0, "", "mode"},
        {"4: a VBE 2.0 string longer than the probe prints", {"--list-modes", "--modes", "{fx}/vbe2-long.txt"}, "", 2,
         "dctest: --modes: {fx}/vbe2-long.txt:1: expected vendor=\"...\" product=\"...\" rev=\"...\", each of at "
         "most 56 characters, and nothing after them: 4F00 VBE2 ax=004F sig=VESA ver=0300 vendor=\"" + std::string(36, 'v') + "...\n"},
        {"4: a VBE 2.0 string without its closing quote", {"--list-modes", "--modes", "{fx}/vbe2-quote.txt"}, "", 2,
         "dctest: --modes: {fx}/vbe2-quote.txt:1: expected vendor=\"...\" product=\"...\" rev=\"...\", each of at "
         "most 56 characters, and nothing after them: 4F00 VBE2 ax=004F sig=VESA ver=0300 vendor=\"v\" product=\"p\" rev=\"r\n"},
        {"4: VBE 2.0 strings after a call that failed", {"--list-modes", "--modes", "{fx}/vbe2-failed.txt"}, "", 2,
         "dctest: --modes: {fx}/vbe2-failed.txt:1: expected no strings: after a failed call or below VBE 2.0, not "
         "' vendor=\"<b>\" product=\"p\" rev=\"r\"': 4F00 VBE2 ax=014F sig=VESA ver=0300 vendor=\"<b>\" product=\"p\" "
         "rev=\"r\"\n"},
        // A closed output pipe (the terminal's part is the keyboard tests').
        {"5: standard output closed", {"--headless", "--fast"}, "111\n    ", 1,
         "dctest: standard output was closed; the run stopped\n", "", {},
         [] {
             // The read end is closed first and the write end becomes standard output, so the
             // program's first write finds nobody reading.
             int fds[2];
             if (pipe(fds) == 0) close(fds[0]), dup2(fds[1], 1), close(fds[1]);
         }},
        // Reply lines past the limit.
        {"6: 65535 blanks, then 111", {"--headless", "--fast"}, blanks65535 + "111\n    ", 2, kTooLong, kPrompt},
        {"6: 70000 blanks, then 111 and 112", {"--headless", "--fast"}, blanks70000 + "111\n112\n    ", 2, kTooLong,
         kPrompt},
        {"6: 4096 bytes, the longest reply", {"--headless", "--fast", "--snapshots", "{out}/s"},
         blanks4093 + "111\n    ", 0, "", kDialogue, {"s", "s/stage-1.png", "s/stage-2.png", "s/stage-3.png"}},
        {"6: 4097 bytes", {"--headless", "--fast"}, blanks4093 + "1110\n    ", 2, kTooLong, kPrompt},
        // Failures that ended as success.
        {"7: snapshots to a full disk", {"--headless", "--fast", "--snapshots", "{out}/s"}, "111\n    ", 1,
         "dctest: cannot write {out}/s/stage-1.png\n", kDialogue, {"s"},
         [] {
             // The limit holds for each file the child writes. The case expects the folder s
             // alone, so a picture cut short at 4 KB must not be left behind.
             rlimit size = {4096, 4096};  // a disk that is full after 4 KB
             setrlimit(RLIMIT_FSIZE, &size);
             // By default this signal ends the process. Ignored, which also holds after exec, it
             // lets the write fail with an error that the program can report.
             signal(SIGXFSZ, SIG_IGN);
         }},
        {"7: --wav to an unwritable path", {"--headless", "--fast", "--wav", "/proc/none/sound.wav"}, "111\n    ", 1,
         "dctest: cannot write /proc/none/sound.wav\n", kDialogue},
        {"7: --wav=PATH to a full disk", {"--headless", "--fast", "--wav={out}/sound.wav"}, "111\n    ", 1,
         "dctest: cannot write {out}/sound.wav\n", kDialogue, {},
         [] {
             // The same limit for the sound file, given here in the --wav=PATH form. The case
             // lists no files, so a partly written sound must be removed.
             rlimit size = {4096, 4096};
             setrlimit(RLIMIT_FSIZE, &size);
             signal(SIGXFSZ, SIG_IGN);
         }},
        {"7: standard output to a full device", {"--headless", "--fast"}, "111\n    ", 1,
         "dctest: cannot write standard output\n", "", {},
         [] {
             // Does the same as toFull, here for a normal run, which ends with 1; a check whose
             // standard output is full is expected to end with 2.
             int full = open("/dev/full", O_WRONLY);
             if (full >= 0) dup2(full, 1), close(full);
         }},
        {"7: a mode 0 pixels wide", {"--headless", "--fast", "--modes", "{fx}/zero.txt", "--snapshots", "{out}/s"},
         "111\n    ", 2, "dctest: --modes: {fx}/zero.txt:1: expected a width and height of at least 1: 111 0 480 16\n"},
        {"7: a probed mode 0 lines high", {"--list-modes", "--modes", "{fx}/zero-probe.txt"}, "", 2,
         "dctest: --modes: {fx}/zero-probe.txt:1: expected a size WxH of at least 1x1: M 0111 640x0 bpp16\n"},
        // Modes drawn blind.
        {"8: a page larger than video memory", {"--headless", "--fast", "--memory-kb", "512", "--snapshots", "{out}/s"},
         "111\n    ", 1, "", kDialogue + "The BIOS did not set VESA mode 0x111h.\n", {"s"}},
        {"8: window A not writable", {"--headless", "--fast", "--modes", "{fx}/window.txt", "--snapshots", "{out}/s"},
         "124\n    ", 1, "", kDialogue + kNotServed, {"s"}},
        {"8: window A absent", {"--headless", "--fast", "--modes={fx}/window.txt", "--snapshots={out}/s"}, "125\n    ",
         1, "", kDialogue + kNotServed, {"s"}},
        // Mode tables that would wrap, shadow or cut.
        {"11: a line that wraps 16 bits", {"--list-modes", "--modes", "{fx}/wrap.txt"}, "", 2,
         "dctest: --modes: {fx}/wrap.txt:1: expected a line that fits BytesPerScanLine: 65535 pixels of 24 bits "
         "take 196605 bytes, more than 65535: 114 65535 2 24\n"},
        {"11: a mode listed twice", {"--list-modes", "--modes", "{fx}/twice.txt"}, "", 2,
         "dctest: --modes: {fx}/twice.txt:2: mode 111h is listed twice, first at line 1: M 0111 640x480 bpp16\n"},
        {"11: more modes than a list holds", {"--list-modes", "--modes", "{fx}/many.txt"}, "", 2,
         "dctest: --modes: {fx}/many.txt:256: more than 255 modes; a BIOS's list ends with FFFFh within 256 "
         "entries: 1255 320 200 16\n"},
        {"11: a colour field without its position", {"check", "--modes", "{fx}/masks.txt"}, "", 2,
         "dctest: --modes: {fx}/masks.txt:1: expected the field 'G6@': M 0111 640x480 bpp16 R5@11 G6@ B5@0\n"},
        // Fault names shown as the other values are.
        {"12: a fault with a line end", {"check", "--fault", "5\nFAKE: all modes PASS"}, "", 2,
         "dctest: unknown fault '5?FAKE: all modes PASS' (see --help)\n"},
        {"12: a fault of 5000 characters", {"--fault=" + std::string(5000, 'x')}, "", 2,
         "dctest: unknown fault '" + std::string(40, 'x') + "...' (see --help)\n"},
        // Files that are not files.
        {"9: compare on a FIFO", {"compare", "{fx}/fifo", "{fx}/reference.png", "--depth", "16"}, "", 2,
         "dctest compare: cannot read {fx}/fifo: not a regular file\n"},
        {"9: compare on a device", {"compare", "{fx}/reference.png", "/dev/zero", "--depth", "16"}, "", 2,
         "dctest compare: cannot read /dev/zero: not a regular file\n"},
        {"9: a mode table from a FIFO", {"--list-modes", "--modes", "{fx}/fifo"}, "", 2,
         "dctest: --modes: cannot read {fx}/fifo: not a regular file\n"},
        {"9: a mode table from a device", {"--list-modes", "--modes", "/dev/zero"}, "", 2,
         "dctest: --modes: cannot read /dev/zero: not a regular file\n"},
        // Option values with more than digits.
        {"10: a leading blank", {"--window-kb", " 4"}, "", 2,
         "dctest: --window-kb takes a power of two from 1 to 64, not ' 4'\n"},
        {"10: a 0x prefix", {"--fail-vbe", "0x5"}, "", 2,
         "dctest: --fail-vbe takes FN[:N] with FN from 00 to 0A (hex) and N from 1 on, not '0x5'\n"},
        {"10: a blank after the colon", {"--fail-vbe=01: 2"}, "", 2,
         "dctest: --fail-vbe takes FN[:N] with FN from 00 to 0A (hex) and N from 1 on, not '01: 2'\n"},
        {"10: a plus sign", {"--memory-kb", "+512"}, "", 2,
         "dctest: --memory-kb takes a size from 64 to 65536, not '+512'\n"},
        {"10: a trailing blank", {"--granularity-kb=4 "}, "", 2,
         "dctest: --granularity-kb takes a power of two from 1 to 64, not '4 '\n"},
        {"10: more than conventional memory", {"check", "--free-kb", "641"}, "", 2,
         "dctest: --free-kb takes a size from 0 to 640, not '641'\n"},
        // check --verify: every field of a log line in its form and range, the line named.
        {"15.1: a width of 66176", {"check", "--verify", "{fx}/v-wide.log"}, "", 2,
         kVerify + "wide.log:2: 111h.stage-1: a geometry of 66176x480x16 (VBE's sizes are 16 bits, its depth 8)\n"},
        {"15.1: a mode of five digits", {"check", "--verify", "{fx}/v-mode5.log"}, "", 2,
         kVerify + "mode5.log:2: not a DCCHECK case or information line: 10111h.stage-1  PASS  640x480x16  crc 15...\n"},
        {"15.1: a mode with a leading zero", {"check", "--verify", "{fx}/v-lead.log"}, "", 2,
         kVerify + "lead.log:2: 0111h.stage-1: mode 0111h is not written as DCCHECK writes it (111h)\n"},
        {"15.1: a depth of 272", {"check", "--verify", "{fx}/v-depth.log"}, "", 2,
         kVerify + "depth.log:2: 111h.stage-1: a geometry of 640x480x272 (VBE's sizes are 16 bits, its depth 8)\n"},
        {"15.1: a stage at 8 bits", {"check", "--verify", "{fx}/v-stage8.log"}, "", 2,
         kVerify + "stage8.log:2: 101h.stage-1: a stage at 8 bits per pixel (stages are drawn at 15, 16 and 24)\n"},
        {"15.1: a CRC of nine digits", {"check", "--verify", "{fx}/v-crc9.log"}, "", 2,
         kVerify + "crc9.log:2: 111h.stage-1: expected \"crc\" and 8 hexadecimal digits after the geometry\n"},
        {"15.1: an UNVERIFIED stage without its CRC", {"check", "--verify", "{fx}/v-nocrc.log"}, "", 2,
         kVerify + "nocrc.log:2: 111h.stage-1: expected \"crc\" and 8 hexadecimal digits after the geometry\n"},
        {"15.1: 0x0x16 and CRC 0", {"check", "--verify", "{fx}/v-zero.log"}, "", 2,
         kVerify + "zero.log:2: 111h.stage-1: a stage drawn on 0x0 pixels\n"},
        {"15.1: a cut stage line", {"check", "--verify", "{fx}/v-cut.log"}, "", 2,
         kVerify + "cut.log:2: 111h.stage-2: expected the mode's WxHxBPP after PASS\n"},
        {"15.1: a log cut before its end", {"check", "--verify", "{fx}/v-noend.log"}, "", 2,
         kVerify + "noend.log:" + std::to_string(base.size() - 1) +
             ": the log ends before its DCCHECK END line (cut short?)\n"},
        {"15.1: an end marker's hang that DCCHECK never says", {"check", "--verify", "{fx}/v-hung-thrice.log"}, "",
         2,
         kVerify + "hung-thrice.log:" + std::to_string(base.size()) +
             ": expected \"N modes: P passed, F failed, U unverified, S skipped\" after DCCHECK END\n"},
        {"15.1: a case twice", {"check", "--verify", "{fx}/v-twice.log"}, "", 2,
         kVerify + "twice.log:" + L("111h.timer") + ": 111h.registers again\n"},
        {"15.1: one mode, two geometries", {"check", "--verify", "{fx}/v-shape.log"}, "", 2,
         kVerify + "shape.log:" + L("111h.stage-2") + ": 111h.stage-2: another geometry than at line 5\n"},
        // check --verify: the log held to itself, its end marker to its case lines.
        {"23.1: a FAIL passed off as a pass", {"check", "--verify", "{fx}/v-fail-passed.log"}, "", 2,
         kVerify + "fail-passed.log:" + std::to_string(base.size()) + ": DCCHECK END counts " + kTwo +
             ", but the log's case lines make 2 modes: 1 passed, 1 failed, 0 unverified, 0 skipped; checked by "
             "depth: 16 bits 1, 24 bits 1\n"},
        {"23.1: a mode's lines removed", {"check", "--verify", "{fx}/v-mode-gone.log"}, "", 2,
         kVerify + "mode-gone.log:" + std::to_string(base.size() - block) + ": DCCHECK END counts " + kTwo +
             ", but the log's case lines make 1 modes: 1 passed, 0 failed, 0 unverified, 0 skipped; checked by "
             "depth: 16 bits 1\n"},
        {"23.1: a mode begun and not ended", {"check", "--verify", "{fx}/v-not-ended.log"}, "", 2,
         kVerify + "not-ended.log:" + std::to_string(Find(base, "112h.mode-information") - 2) +
             ": 111h (begun on line 5) not ended: no 111h.bios-data-area before this line\n"},
        {"23.1: a case of a mode never begun", {"check", "--verify", "{fx}/v-never-begun.log"}, "", 2,
         kVerify + "never-begun.log:" + L("112h.mode-information") +
             ": 115h.stage-1: a case of a mode never begun (no 115h.mode-information before it)\n"},
        {"23.1: a check DCCHECK does not make", {"check", "--verify", "{fx}/v-unknown.log"}, "", 2,
         kVerify + "unknown.log:" + L("111h.palette") + ": 111h.frobnicate: not a check DCCHECK makes\n"},
        {"23.1: checks out of their order", {"check", "--verify", "{fx}/v-order.log"}, "", 2,
         kVerify + "order.log:" + L("111h.stage-1") +
             ": 111h.stage-2: expected 111h.stage-1 here (DCCHECK writes the checks in one order)\n"},
        {"23.1: INFO on a case", {"check", "--verify", "{fx}/v-info.log"}, "", 2,
         kVerify + "info.log:" + L("111h.registers") + ": 111h.registers: INFO on a case\n"},
        {"23.1: a line of 40 KB, refused by its number", {"check", "--verify", "{fx}/v-long.log"}, "", 2,
         kVerify + "long.log:" + L("111h.window-function") + ": longer than the 240 characters of a DCCHECK line\n"},
        {"23.1: more modes than DCCHECK checks", {"check", "--verify", "{fx}/v-257.log"}, "", 2,
         kVerify + "257.log:" + std::to_string(Find(base, "111h.mode-information") + 256 * block + 1) +
             ": more than the 256 modes DCCHECK checks\n"},
        {"23.1: 256 modes of 8192x4096, one reference for all", {"check", "--verify", "{fx}/v-256.log"}, "", 1, "",
         kBegin},
        {"23.1: a log that records a FAIL", {"check", "--verify", "{fx}/v-fail.log"}, "", 1, "", kBegin},
        {"15.1: an escape sequence", {"check", "--verify", "{fx}/v-escape.log"}, "", 2,
         kVerify + "escape.log:2: a control character or a byte outside ASCII\n"},
        {"15.1: a log of the old format", {"check", "--verify", "{fx}/v-old.log"}, "", 2,
         kVerify + "old.log:1: not a DCCHECK log: it does not start with \"DCCHECK BEGIN\"\n"},
        {"15.1: an empty log", {"check", "--verify", "{fx}/v-empty.log"}, "", 2,
         kVerify + "empty.log:1: empty, not a DCCHECK log\n"},
        {"15.5: a log without a stage", {"check", "--verify", "{fx}/v-none.log"}, "", 4,
         kVerify.substr(0, 24) + "{fx}/v-none.log has no stage drawn, nothing to verify\n", kBegin},
        {"15.7: a page larger than 64 MB is UNVERIFIED", {"check", "--verify", "{fx}/v-huge.log"}, "", 3, "",
         kBegin},
        {"15.1: --verify with a mode as well", {"check", "--verify", "{fx}/v-wide.log", "111"}, "", 2,
         "dctest check: --verify takes a log and nothing else\n"},
        // Files that are not files, or too large, for --verify and check --modes.
        {"15.2: --verify of a FIFO", {"check", "--verify", "{fx}/fifo"}, "", 2,
         "dctest check: --verify: cannot read {fx}/fifo: not a regular file\n"},
        {"15.2: --verify of /dev/zero", {"check", "--verify", "/dev/zero"}, "", 2,
         "dctest check: --verify: cannot read /dev/zero: not a regular file\n"},
        {"15.2: --verify of a folder", {"check", "--verify={fx}"}, "", 2,
         "dctest check: --verify: cannot read {fx}: not a regular file\n"},
        {"15.2: --verify of 1 GB", {"check", "--verify", "{fx}/v-1g.log"}, "", 2,
         "dctest check: --verify: cannot read {fx}/v-1g.log: larger than 4096 KB\n"},
        {"15.2: check --modes of a FIFO", {"check", "--modes", "{fx}/fifo"}, "", 2,
         "dctest: --modes: cannot read {fx}/fifo: not a regular file\n"},
        {"15.2: check --modes of /dev/zero", {"check", "--modes", "/dev/zero"}, "", 2,
         "dctest: --modes: cannot read /dev/zero: not a regular file\n"},
        {"15.2: check --modes of a folder", {"check", "--modes", "{fx}"}, "", 2,
         "dctest: --modes: cannot read {fx}: not a regular file\n"},
        {"15.2: check --modes of 1 GB", {"check", "--modes", "{fx}/v-1g.log"}, "", 2,
         "dctest: --modes: cannot read {fx}/v-1g.log: larger than 1024 KB\n"},
        // --fault's value shown as every option's is.
        {"15.3: a fault name with a line of its own", {"check", "--fault=5\nFAKE: all modes PASS"}, "", 2,
         "dctest: unknown fault '5?FAKE: all modes PASS' (see --help)\n"},
        {"15.3: a fault name of 5000 characters", {"--fault", fault5000}, "", 2,
         "dctest: unknown fault '" + fault5000.substr(0, 40) + "...' (see --help)\n"},
        // Writes that fail end with a status of their own.
        {"15.4: --probe into a missing folder", {"check", "111", "--probe", "{out}/none/probe.txt"}, "", 2,
         "DCCHECK: cannot create {out}/none/probe.txt\n"},
        {"15.4: --probe to a full disk", {"check", "111", "--probe", "/dev/full"}, "", 2,
         "DCCHECK: cannot write /dev/full\n", kBegin},
        {"15.4: --log to a full disk", {"check", "111", "--log=/dev/full"}, "", 2,
         "DCCHECK: cannot write /dev/full\n", kBegin},
        {"15.4: check to a full standard output", {"check", "111"}, "", 2,
         "dctest: cannot write standard output\n", "", {}, toFull},
        {"15.4: --list-modes to a full standard output", {"--list-modes"}, "", 1,
         "dctest: cannot write standard output\n", "", {}, toFull},
        {"15.4: --help to a full standard output", {"--help"}, "", 1, "dctest: cannot write standard output\n", "",
         {}, toFull},
        // --help to a full standard output: one status for every command.
        {"15.4: check --help to a full standard output", {"check", "--help"}, "", 1,
         "dctest check: cannot write standard output\n", "", {}, toFull},
        {"15.4: display --help to a full standard output", {"display", "--help"}, "", 1,
         "dctest display: cannot write standard output\n", "", {}, toFull},
        {"15.4: the virtual PC's help through display, to a full standard output", {"--fast", "display", "--help"},
         "", 1, "dctest display: cannot write standard output\n", "", {}, toFull},
        {"23: check --version to a full standard output", {"check", "--version"}, "", 1,
         "dctest check: cannot write standard output\n", "", {}, toFull},
        {"23: compare --help to a full standard output", {"compare", "--help"}, "", 1,
         "dctest compare: cannot write standard output\n", "", {}, toFull},
        {"23: --version to a full standard output", {"--version"}, "", 1, "dctest: cannot write standard output\n", "",
         {}, toFull},
        // A run that checked nothing is no pass.
        {"15.5: video memory for no mode", {"check", "--memory-kb", "64"}, "", 4, "", kBegin},
        {"15.5: an empty mode table", {"check", "--modes", "{fx}/empty.txt"}, "", 4, "", kBegin},
        // The subcommand after options; options that do not apply.
        {"15.7: check after the virtual PC's options", {"--modes", "{fx}/mem16.txt", "check", "111"}, "", 0, "",
         kBegin + "0.1.0, VBE 2.0, 1024 KB, 1 modes listed, "},
        {"15.7: compare after an option", {"--fast", "compare", "a.png", "b.png"}, "", 2,
         "dctest: compare takes none of the virtual PC's options and goes first: "
         "dctest compare CAPTURE REFERENCE --depth N\n"},
        {"15.8: check --snapshots", {"check", "111", "--snapshots", "{out}/s"}, "", 2,
         "dctest check: --snapshots does not apply to check, which saves no screen, sound or figures (see --help)\n"},
        {"15.8: check --reference", {"check", "--reference", "111"}, "", 2,
         "dctest check: --reference does not apply to check, which saves no screen, sound or figures (see --help)\n"},
        {"15.8: a mode given twice", {"check", "111", "0x111"}, "", 2, "dctest check: mode 0x111 given twice\n"},
        {"15.8: 65 modes", modes65, "", 2, "dctest check: at most 64 modes at a time\n"},
        {"15.8: not a mode", {"check", "11\x1b"}, "", 2, "dctest check: not a mode number in hexadecimal: '11?'\n"},
        // dctest gopcheck's words, shown as the others are.
        {"gopcheck: a fault with a line end", {"gopcheck", "--fault", "pitch-wrong\nFAKE: PASS"}, "", 2,
         "dctest gopcheck: unknown fault 'pitch-wrong?FAKE: PASS' (see dctest gopcheck --help)\n"},
        {"gopcheck: not a mode", {"gopcheck", "1\x1b[2J"}, "", 2,
         "dctest gopcheck: not a GOP mode number in hexadecimal: '1?[2J'\n"},
        {"gopcheck: a mode of five digits", {"gopcheck", "10000"}, "", 2,
         "dctest gopcheck: not a GOP mode number in hexadecimal: '10000'\n"},
        {"gopcheck: a mode given twice", {"gopcheck", "2", "02h"}, "", 2, "dctest gopcheck: mode 002h given twice\n"},
        {"gopcheck: the virtual PC's options", {"gopcheck", "--fast"}, "", 2,
         "dctest gopcheck: unknown option '--fast' (see dctest gopcheck --help)\n"},
        {"gopcheck: a mode the GOP does not have", {"gopcheck", "7"}, "", 4, "", "GOPCHECK BEGIN  dctest "},
        {"gopcheck to a full standard output", {"gopcheck", "0"}, "", 2,
         "dctest gopcheck: cannot write standard output\n", "", {}, toFull},
    };
    // Taken before the first case and compared after the last, by name: it shows a file added or
    // removed, not one whose contents changed.
    std::set<std::string> fixtures = Listing(fx);
    int number = 0;
    for (const HostileCase& c : kCases) {
        // The folder is numbered by the case's place in the table, so adding a row in the middle
        // renumbers those after it. It is emptied first, as whatever is found in it later counts
        // as written by the case.
        std::string out = std::string(HOSTILE_SCRATCH) + "/case-" + std::to_string(++number);
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(Expand(arg, fx, out));
        // The function runs in the child: the memory limit first, then the case's folder as
        // working folder, so that a file written under a relative name shows up in the listing,
        // then the case's own setup.
        DctestRun run = RunDctest(args, c.input, [&] {
            LimitMemory();
            // _exit leaves without running the exit handlers and output buffers copied from the
            // test process. None of the cases expects 126, so a failed chdir shows as a wrong
            // status.
            if (chdir(out.c_str()) != 0) _exit(126);
            if (c.inChild) c.inChild();
        });
        // These are EXPECTs, so a failed case still has its output and files checked, its folder
        // removed, and the rest of the table run.
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.err, Expand(c.err, fx, out)) << c.what;
        // Compares as many characters as the case gives. Output shorter than that is a mismatch,
        // and longer output passes.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.what;
        // Works both ways: a file that was not asked for fails the case, and so does an expected
        // one that is missing.
        EXPECT_EQ(Listing(out), c.written) << c.what;
        fs::remove_all(out);
    }
    EXPECT_EQ(Listing(fx), fixtures) << "the fixtures are read, never written";
}

}  // namespace
