#include "mode_table.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

uint8_t MemoryModelFor(uint8_t bitsPerPixel) {
    if (bitsPerPixel == 4) return 3;
    if (bitsPerPixel == 8) return 4;
    return 6;
}

VideoMode MakeMode(uint16_t number, uint16_t width, uint16_t height, uint8_t bits,
                   uint16_t bytesPerLine) {
    VideoMode mode;
    mode.number = number;
    mode.width = width;
    mode.height = height;
    mode.bitsPerPixel = bits;
    mode.memoryModel = MemoryModelFor(bits);
    mode.bytesPerLine = bytesPerLine;
    return mode;
}

ModeTable DefaultModeTable() {
    ModeTable table;
    auto add = [&](uint16_t number, uint16_t width, uint16_t height, uint8_t bits,
                   uint16_t bytesPerLine = 0) {
        table.modes.push_back(MakeMode(number, width, height, bits, bytesPerLine));
    };
    add(0x100, 640, 400, 8);
    add(0x101, 640, 480, 8);
    add(0x102, 800, 600, 4, 100);
    add(0x103, 800, 600, 8);
    add(0x105, 1024, 768, 8);
    add(0x107, 1280, 1024, 8);
    const uint16_t sizes[][2] = {{320, 200}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    const uint8_t depths[] = {15, 16, 24};
    uint16_t number = 0x10D;
    for (const auto& size : sizes) {
        for (uint8_t bits : depths) add(number++, size[0], size[1], bits);
    }
    return table;
}

namespace {

// 64 MB, the most --memory-kb takes.
const unsigned long kMaxMemory64k = 1024;

// Digits of the base only (strtoul alone would take blanks, a sign, 0x).
bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& out) {
    if (text.empty() || text.size() > 16) return false;
    for (char c : text) {
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                         : std::isdigit(static_cast<unsigned char>(c)))) {
            return false;
        }
    }
    unsigned long value = std::strtoul(text.c_str(), nullptr, base);
    if (value > max) return false;
    out = value;
    return true;
}

// A mode number as 111, 0x111 or 111h.
bool ParseModeNumber(std::string text, uint16_t& out) {
    if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) {
        text = text.substr(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.pop_back();
    }
    unsigned long value;
    if (!ParseUnsigned(text, 16, 0xFFFF, value)) return false;
    out = uint16_t(value);
    return true;
}

// Fields of a BIOS probe's line: "M 0111 640x480 bpp16 mm6 attr001B wa07
// gran64 size64 segAA000 bpsl1280 ...". Fields the adapter has no use for
// are skipped.
bool ParseProbeLine(std::istringstream& fields, VideoMode& mode, std::string& what) {
    std::string number, size;
    if (!(fields >> number >> size) || !ParseModeNumber(number, mode.number)) {
        what = "a mode number";
        return false;
    }
    unsigned long width, height;
    size_t x = size.find('x');
    if (x == std::string::npos || !ParseUnsigned(size.substr(0, x), 10, 0xFFFF, width) ||
        !ParseUnsigned(size.substr(x + 1), 10, 0xFFFF, height)) {
        what = "a size WxH";
        return false;
    }
    if (width == 0 || height == 0) {
        what = "a size WxH of at least 1x1";
        return false;
    }
    mode.width = uint16_t(width);
    mode.height = uint16_t(height);
    bool hasDepth = false, hasModel = false;
    std::string field;
    while (fields >> field) {
        struct Prefix { const char* name; int base; unsigned long max; };
        static const Prefix kPrefixes[] = {
            {"bpsl", 10, 0xFFFF}, {"bpp", 10, 0xFF}, {"attr", 16, 0xFFFF}, {"gran", 10, 0xFFFF},
            {"size", 10, 0xFFFF}, {"segA", 16, 0xFFFF}, {"mm", 10, 0xFF}, {"wa", 16, 0xFF},
        };
        for (const Prefix& prefix : kPrefixes) {
            std::string name = prefix.name;
            if (field.compare(0, name.size(), name) != 0) continue;
            unsigned long value;
            if (!ParseUnsigned(field.substr(name.size()), prefix.base, prefix.max, value)) {
                what = "the field '" + field.substr(0, 40) + "'";
                return false;
            }
            if (name == "bpsl") mode.bytesPerLine = uint16_t(value);
            if (name == "bpp") { mode.bitsPerPixel = uint8_t(value); hasDepth = true; }
            if (name == "attr") mode.modeAttributes = uint16_t(value);
            if (name == "gran") { mode.granularityKb = uint16_t(value); mode.hasGranularityKb = true; }
            if (name == "size") { mode.windowKb = uint16_t(value); mode.hasWindowKb = true; }
            if (name == "segA") mode.segment = uint16_t(value);
            if (name == "mm") { mode.memoryModel = uint8_t(value); hasModel = true; }
            if (name == "wa") mode.winAAttributes = uint8_t(value);
            break;
        }
    }
    if (!hasDepth) {
        what = "a depth bppN";
        return false;
    }
    if (!hasModel) mode.memoryModel = MemoryModelFor(mode.bitsPerPixel);
    return true;
}

// "111 640 480 16 bpl=1280 win=64 gran=4 seg=A000 attr=07"
bool ParsePlainLine(const std::string& first, std::istringstream& fields, VideoMode& mode,
                    std::string& what) {
    unsigned long width, height, bits;
    std::string w, h, b;
    if (!ParseModeNumber(first, mode.number)) {
        what = "a mode number";
        return false;
    }
    if (!(fields >> w >> h >> b) || !ParseUnsigned(w, 10, 0xFFFF, width) ||
        !ParseUnsigned(h, 10, 0xFFFF, height) || !ParseUnsigned(b, 10, 0xFF, bits)) {
        what = "width, height and bits per pixel";
        return false;
    }
    if (width == 0 || height == 0) {
        what = "a width and height of at least 1";
        return false;
    }
    mode.width = uint16_t(width);
    mode.height = uint16_t(height);
    mode.bitsPerPixel = uint8_t(bits);
    mode.memoryModel = MemoryModelFor(mode.bitsPerPixel);
    std::string field;
    while (fields >> field) {
        size_t eq = field.find('=');
        std::string key = field.substr(0, eq == std::string::npos ? field.size() : eq);
        std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
        unsigned long n;
        bool hex = key == "seg" || key == "attr";
        bool known = key == "bpl" || key == "win" || key == "gran" || hex;
        if (!known || !ParseUnsigned(value, hex ? 16 : 10, key == "attr" ? 0xFF : 0xFFFF, n)) {
            what = "the field '" + field.substr(0, 40) + "'";
            return false;
        }
        if (key == "bpl") mode.bytesPerLine = uint16_t(n);
        if (key == "win") { mode.windowKb = uint16_t(n); mode.hasWindowKb = true; }
        if (key == "gran") { mode.granularityKb = uint16_t(n); mode.hasGranularityKb = true; }
        if (key == "seg") mode.segment = uint16_t(n);
        if (key == "attr") mode.winAAttributes = uint8_t(n);
    }
    return true;
}

}  // namespace

// A line as quoted in a message: its first 80 characters.
static std::string Quoted(const std::string& line) {
    return line.size() <= 80 ? line : line.substr(0, 80) + "...";
}

bool ParseModeTable(const std::string& text, const std::string& name, ModeTable& table,
                    std::string& error) {
    table = ModeTable{};
    std::istringstream lines(text);
    std::string line;
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // The boot loader's own lines, in a probe read from COM1 as it came:
        // the program's start and a clean end are passed over; any other
        // means the probe did not run to its end.
        static const std::string kLoader = "dctest boot: ";
        if (line.compare(0, kLoader.size(), kLoader) == 0) {
            std::string said = line.substr(kLoader.size());
            if (said.compare(0, 8, "running ") == 0 || said.compare(0, 14, "exit status 0,") == 0) continue;
            error = name + ":" + std::to_string(lineNumber) + ": the probe did not end cleanly: " + Quoted(line);
            return false;
        }
        std::istringstream fields(line);
        std::string first;
        if (!(fields >> first)) continue;

        // The header lines of a BIOS probe: its VBE 00h answer gives the memory.
        if (first == "modelist" || first == "CLOBBER" || first == "END") continue;
        if (first == "4F00" && line.find(" ax=") != std::string::npos) {
            size_t mem = line.find("mem64k=");
            if (mem != std::string::npos) {
                std::string count = line.substr(mem + 7, line.find_first_of(" \t", mem) - (mem + 7));
                unsigned long blocks;
                if (!ParseUnsigned(count, 10, kMaxMemory64k, blocks) || blocks == 0) {
                    error = name + ":" + std::to_string(lineNumber) + ": expected mem64k= from 1 to " +
                            std::to_string(kMaxMemory64k) + ": " + Quoted(line);
                    return false;
                }
                table.memoryKb = uint32_t(blocks) * 64;
            }
            continue;
        }

        VideoMode mode;
        std::string what;
        bool ok = first == "M" ? ParseProbeLine(fields, mode, what)
                               : ParsePlainLine(first, fields, mode, what);
        if (!ok) {
            error = name + ":" + std::to_string(lineNumber) + ": expected " + what + ": " + Quoted(line);
            return false;
        }
        table.modes.push_back(mode);
    }
    return true;
}
