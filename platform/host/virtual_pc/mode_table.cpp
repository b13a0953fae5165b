#include "mode_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "../../common/mode_probe.h"

uint8_t MemoryModelFor(uint8_t bitsPerPixel) {
    if (bitsPerPixel == 4) return 3;
    if (bitsPerPixel == 8) return 4;
    return 6;
}

ColourField DefaultField(uint8_t bitsPerPixel, ColourChannel channel) {
    static const ColourField k15[] = {{5, 10}, {5, 5}, {5, 0}, {1, 15}};
    static const ColourField k16[] = {{5, 11}, {6, 5}, {5, 0}, {0, 0}};
    static const ColourField k24[] = {{8, 16}, {8, 8}, {8, 0}, {0, 0}};
    static const ColourField k32[] = {{8, 16}, {8, 8}, {8, 0}, {8, 24}};
    switch (bitsPerPixel) {
        case 15: return k15[channel];
        case 16: return k16[channel];
        case 24: return k24[channel];
        case 32: return k32[channel];
        default: return ColourField{};
    }
}

uint32_t DerivedBytesPerLine(const VideoMode& mode) {
    if (mode.bytesPerLine != 0) return mode.bytesPerLine;
    uint32_t bits = mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel;
    uint32_t bytes = uint32_t(mode.width) * bits / 8;
    return bytes <= 0xFFFF ? bytes : 0;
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
    // A VBE 2.0 card's: a linear frame buffer for all but the planar mode.
    auto add = [&](uint16_t number, uint16_t width, uint16_t height, uint8_t bits,
                   uint16_t bytesPerLine = 0) {
        VideoMode mode = MakeMode(number, width, height, bits, bytesPerLine);
        if (bits != 4) mode.modeAttributes = 0x009B, mode.physBase = kDefaultLinearBase;
        table.modes.push_back(mode);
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

// "5@11": a colour field's size and position.
bool ParseColourField(const std::string& text, ColourField& field) {
    size_t at = text.find('@');
    unsigned long size, position;
    if (at == std::string::npos || !ParseUnsigned(text.substr(0, at), 10, 0xFF, size) ||
        !ParseUnsigned(text.substr(at + 1), 10, 0xFF, position)) {
        return false;
    }
    field = ColourField{uint8_t(size), uint8_t(position)};
    return true;
}

std::string Shown(const std::string& field) { return "'" + field.substr(0, 40) + "'"; }

// The fields of a mode both syntaxes share, by name: how each is written and
// where it goes.
enum class Form { kDecimal, kHex, kColour };
struct FieldRule {
    const char* plain;  // name=value in a plain line
    const char* probe;  // prefix in an M line; null: plain lines only
    Form form;
    unsigned long max;
    void (*set)(VideoMode& mode, unsigned long value, const ColourField& field);
};

const FieldRule kFieldRules[] = {
    {"bpl", "bpsl", Form::kDecimal, 0xFFFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.bytesPerLine = uint16_t(v); }},
    {"win", "size", Form::kDecimal, 0xFFFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.windowKb = uint16_t(v), m.hasWindowKb = true; }},
    {"gran", "gran", Form::kDecimal, 0xFFFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.granularityKb = uint16_t(v), m.hasGranularityKb = true; }},
    {"seg", "segA", Form::kHex, 0xFFFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.segment = uint16_t(v); }},
    {"attr", "wa", Form::kHex, 0xFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.winAAttributes = uint8_t(v); }},
    {"segb", "segB", Form::kHex, 0xFFFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.segmentB = uint16_t(v); }},
    {"attrb", "wb", Form::kHex, 0xFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.winBAttributes = uint8_t(v); }},
    {"modeattr", "attr", Form::kHex, 0xFFFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.modeAttributes = uint16_t(v); }},
    {"mm", "mm", Form::kDecimal, 0xFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.memoryModel = uint8_t(v); }},
    {"winfunc", "wf", Form::kHex, 0xFFFFFFFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.windowFunction = uint32_t(v), m.hasWindowFunction = true; }},
    {"planes", "pl", Form::kDecimal, 0xFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.planes = uint8_t(v), m.hasPlanes = true; }},
    {"pages", "pages", Form::kDecimal, 0xFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.pages = uint8_t(v), m.hasPages = true; }},
    {"red", "R", Form::kColour, 0,
     [](VideoMode& m, unsigned long, const ColourField& f) { m.fields[kRed] = f, m.hasField[kRed] = true; }},
    {"green", "G", Form::kColour, 0,
     [](VideoMode& m, unsigned long, const ColourField& f) { m.fields[kGreen] = f, m.hasField[kGreen] = true; }},
    {"blue", "B", Form::kColour, 0,
     [](VideoMode& m, unsigned long, const ColourField& f) { m.fields[kBlue] = f, m.hasField[kBlue] = true; }},
    {"rsvd", "X", Form::kColour, 0,
     [](VideoMode& m, unsigned long, const ColourField& f) { m.fields[kReserved] = f, m.hasField[kReserved] = true; }},
    {"dc", "dc", Form::kHex, 0xFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.directColourInfo = uint8_t(v); }},
    {"lfb", "lfb", Form::kHex, 0xFFFFFFFF, [](VideoMode& m, unsigned long v, const ColourField&) { m.physBase = uint32_t(v); }},
    {"linbpl", "lbpsl", Form::kDecimal, 0xFFFF,
     [](VideoMode& m, unsigned long v, const ColourField&) { m.linBytesPerLine = uint16_t(v), m.hasLinBytesPerLine = true; }},
};
const size_t kRuleCount = sizeof kFieldRules / sizeof kFieldRules[0];

size_t RuleIndex(const std::string& plain) {
    size_t i = 0;
    while (i < kRuleCount && plain != kFieldRules[i].plain) ++i;
    return i;
}

// One field by its rule; what names the field on a failure.
bool ApplyField(const FieldRule& rule, const std::string& value, const std::string& field, bool seen[],
                VideoMode& mode, std::string& what) {
    size_t index = size_t(&rule - kFieldRules);
    if (seen[index]) {
        what = "each field once, not " + Shown(field) + " again";
        return false;
    }
    seen[index] = true;
    unsigned long number = 0;
    ColourField colour;
    bool ok = rule.form == Form::kColour ? ParseColourField(value, colour)
                                         : ParseUnsigned(value, rule.form == Form::kHex ? 16 : 10, rule.max, number);
    if (!ok) {
        what = "the field " + Shown(field);
        return false;
    }
    rule.set(mode, number, colour);
    return true;
}

// Fields of a BIOS probe's line: "M 0111 640x480 bpp16 mm6 attr001B wa07 wb00
// gran64 size64 segAA000 segB0000 wf00000000 bpsl1280 pl1 pages2 R5@11 G6@5
// B5@0 X0@0 dc00 lfb00000000 lbpsl1280", or "M 0112 ax=014F" for a mode whose
// VBE 01h failed.
bool ParseProbeLine(std::istringstream& fields, VideoMode& mode, std::string& what) {
    std::string number, size;
    if (!(fields >> number >> size) || !ParseModeNumber(number, mode.number)) {
        what = "a mode number";
        return false;
    }
    unsigned long value;
    if (size.compare(0, 3, "ax=") == 0) {
        std::string rest;
        if (!ParseUnsigned(size.substr(3), 16, 0xFFFF, value) || value == 0x004F || (fields >> rest)) {
            what = "ax= with the failing status alone";
            return false;
        }
        mode.refused = true;
        mode.refusedWith = uint16_t(value);
        return true;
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
    bool hasDepth = false;
    bool seen[kRuleCount] = {};
    std::string field;
    while (fields >> field) {
        if (field.compare(0, 3, "bpp") == 0) {
            if (hasDepth || !ParseUnsigned(field.substr(3), 10, 0xFF, value)) {
                what = hasDepth ? "each field once, not " + Shown(field) + " again" : "the field " + Shown(field);
                return false;
            }
            mode.bitsPerPixel = uint8_t(value);
            hasDepth = true;
            continue;
        }
        // No prefix is the start of another, so the first that fits is the field's.
        const FieldRule* rule = nullptr;
        for (const FieldRule& r : kFieldRules) {
            if (field.compare(0, std::string(r.probe).size(), r.probe) == 0) {
                rule = &r;
                break;
            }
        }
        if (rule == nullptr) {
            what = "a known field, not " + Shown(field);
            return false;
        }
        if (!ApplyField(*rule, field.substr(std::string(rule->probe).size()), field, seen, mode, what)) return false;
    }
    if (!hasDepth) {
        what = "a depth bppN";
        return false;
    }
    if (!seen[RuleIndex("mm")]) mode.memoryModel = MemoryModelFor(mode.bitsPerPixel);
    return true;
}

// "111 640 480 16 bpl=1280 win=64 gran=4 seg=A000 attr=07 ..."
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
    bool seen[kRuleCount] = {};
    std::string field;
    while (fields >> field) {
        size_t eq = field.find('=');
        std::string key = field.substr(0, eq == std::string::npos ? field.size() : eq);
        const FieldRule* rule = nullptr;
        for (const FieldRule& r : kFieldRules) {
            if (key == r.plain) rule = &r;
        }
        if (rule == nullptr || eq == std::string::npos) {
            what = "a known field name=value, not " + Shown(field);
            return false;
        }
        if (!ApplyField(*rule, field.substr(eq + 1), field, seen, mode, what)) return false;
    }
    return true;
}

// "4F00 ax=004F sig=VESA ver=0200 cap=00000000 mem64k=32 oem="S3 Incorporated. Trio64""
bool ParseHeader(const std::string& line, ModeTable& table, std::string& what) {
    std::string head = line, oem;
    size_t quote = line.find(" oem=\"");
    if (quote != std::string::npos) {
        size_t close = line.rfind('"');
        if (close <= quote + 5 || line.find_first_not_of(" \t", close + 1) != std::string::npos) {
            what = "oem=\"...\" at the end";
            return false;
        }
        oem = line.substr(quote + 6, close - quote - 6);
        head = line.substr(0, quote);
    }
    std::istringstream fields(head);
    std::string field;
    fields >> field;  // 4F00
    bool memory = false;
    while (fields >> field) {
        size_t eq = field.find('=');
        std::string key = field.substr(0, eq), value = eq == std::string::npos ? "" : field.substr(eq + 1);
        unsigned long n;
        if (key == "ax") {
            if (!ParseUnsigned(value, 16, 0xFFFF, n) || n != 0x004F) {
                what = "ax=004F (a BIOS that answered VBE 00h), not " + Shown(field);
                return false;
            }
        } else if (key == "sig") {
            if (value != "VESA") {
                what = "sig=VESA, not " + Shown(field);
                return false;
            }
        } else if (key == "ver" && ParseUnsigned(value, 16, 0xFFFF, n)) {
            table.version = uint16_t(n);
        } else if (key == "cap" && ParseUnsigned(value, 16, 0xFFFFFFFF, n)) {
            table.capabilities = uint32_t(n);
        } else if (key == "mem64k") {
            if (!ParseUnsigned(value, 10, kMaxMemory64k, n) || n == 0) {
                what = "mem64k= from 1 to " + std::to_string(kMaxMemory64k);
                return false;
            }
            table.memoryKb = uint32_t(n) * 64;
            memory = true;
        } else {
            what = "a known field, not " + Shown(field);
            return false;
        }
    }
    if (!memory) {
        what = "mem64k=";
        return false;
    }
    table.hasHeader = true;
    table.oem = oem;
    return true;
}

// "4F00 VBE2 ax=004F sig=VESA ver=0300 vendor="..." product="..." rev="..."",
// or "... ver=0102 no strings: below VBE 2.0": VBE 00h asked with "VBE2".
// The probe shows a quote inside a string as '.', so each ends at the next.
bool ParseVbe2Line(const std::string& line, ModeTable& table, std::string& what) {
    size_t at = 0;
    auto literal = [&](const std::string& text) {
        if (at > line.size() || line.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        return true;
    };
    auto hex = [&](unsigned long& value) {
        if (line.size() < at + 4 || !ParseUnsigned(line.substr(at, 4), 16, 0xFFFF, value)) return false;
        at += 4;
        return true;
    };
    unsigned long ax, version;
    bool head = literal("4F00 VBE2 ax=") && hex(ax) && literal(" sig=") && line.size() >= at + 4;
    std::string signature = head ? line.substr(at, 4) : "";
    at += 4;
    if (!head || !literal(" ver=") || !hex(version)) {
        what = "4F00 VBE2 ax=HHHH sig=XXXX ver=HHHH";
        return false;
    }
    if (literal(" no strings: ")) return true;
    if (ax != 0x004F || signature != "VESA" || version < 0x0200) {
        what = "no strings: after a failed call or below VBE 2.0, not " + Shown(line.substr(at));
        return false;
    }
    auto quoted = [&](const char* name, std::string& out) {
        size_t close;
        if (!literal(std::string(" ") + name + "=\"") || (close = line.find('"', at)) == std::string::npos ||
            close - at > kProbeVbe2Chars) {
            return false;
        }
        out = line.substr(at, close - at);
        at = close + 1;
        return true;
    };
    std::string vendor, product, revision;
    if (!quoted("vendor", vendor) || !quoted("product", product) || !quoted("rev", revision) ||
        line.find_first_not_of(" \t", at) != std::string::npos) {
        what = "vendor=\"...\" product=\"...\" rev=\"...\", each of at most " + std::to_string(kProbeVbe2Chars) +
               " characters, and nothing after them";
        return false;
    }
    table.hasVbe2Strings = true;
    table.vendor = vendor, table.product = product, table.revision = revision;
    return true;
}

// "modelist at C000:2EAB": in ROM, or in RAM, which is the caller's block.
bool ParseModeList(std::istringstream& fields, ModeTable& table, std::string& what) {
    std::string at, address, rest;
    unsigned long segment, offset;
    size_t colon;
    if ((fields >> at) && at == "has") {
        what = "a mode list with its FFFFh end (--fault list-without-end makes one)";
        return false;
    }
    if (!(fields >> address) || at != "at" || (fields >> rest) ||
        (colon = address.find(':')) == std::string::npos ||
        !ParseUnsigned(address.substr(0, colon), 16, 0xFFFF, segment) ||
        !ParseUnsigned(address.substr(colon + 1), 16, 0xFFFF, offset)) {
        what = "modelist at SEGMENT:OFFSET";
        return false;
    }
    uint32_t linear = uint32_t(segment) * 16 + uint32_t(offset);
    if (linear >= 0xA0000 && linear < 0xC0000) {
        what = "a mode list in RAM or ROM, not in video memory";
        return false;
    }
    table.hasModeList = true;
    table.modeListInBlock = linear < 0xA0000;
    table.modeListAddress = linear;
    return true;
}

// "CLOBBER 4F00: EAX.hi EBX.hi EDX.hi BP"
bool ParseClobbers(std::istringstream& fields, ModeTable& table, std::string& what) {
    std::string function, name;
    if (!(fields >> function) || (function != "4F00:" && function != "4F01:")) {
        what = "CLOBBER 4F00: or 4F01: and register names";
        return false;
    }
    uint16_t& mask = table.clobbers[function == "4F01:"];
    static const char* const kNames[] = {"BX", "CX", "DX", "SI", "DI", "BP", "DS", "ES"};
    while (fields >> name) {
        bool known = false;
        for (int i = 0; i < 8; ++i) {
            if (name == kNames[i]) mask = uint16_t(mask | 1u << i), known = true;
        }
        // The high halves of the 32-bit registers: the virtual PC's are 16 bits wide.
        if (!known && !(name.size() == 6 && name[0] == 'E' && name.compare(3, 3, ".hi") == 0)) {
            what = "register names, not " + Shown(name);
            return false;
        }
    }
    return true;
}

// A line whose bytes are derived from the width must fit BytesPerScanLine,
// whichever form the table gives it in.
bool DerivedLineFits(const VideoMode& mode, std::string& what) {
    uint32_t bytes = uint32_t(mode.width) * (mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel) / 8;
    if (mode.refused || mode.bytesPerLine != 0 || bytes <= 0xFFFF) return true;
    what = "a line that fits BytesPerScanLine: " + std::to_string(mode.width) + " pixels of " +
           std::to_string(mode.bitsPerPixel) + " bits take " + std::to_string(bytes) + " bytes, more than 65535";
    return false;
}

}  // namespace

// A line as quoted in a message: its first 80 characters.
static std::string Quoted(const std::string& line) {
    return line.size() <= 80 ? line : line.substr(0, 80) + "...";
}

// The line without its comment: from a '#' outside double quotes on.
static std::string WithoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

bool ParseModeTable(const std::string& text, const std::string& name, ModeTable& table,
                    std::string& error) {
    table = ModeTable{};
    std::istringstream lines(text);
    std::string raw;
    std::map<uint16_t, int> firstLine;  // of each mode number
    auto fail = [&](int lineNumber, const std::string& what, const std::string& line) {
        error = name + ":" + std::to_string(lineNumber) + ": expected " + what + ": " + Quoted(line);
        return false;
    };
    for (int lineNumber = 1; std::getline(lines, raw); ++lineNumber) {
        std::string line = WithoutComment(raw);
        if (!line.empty() && line.back() == '\r') line.pop_back();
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
        std::string first, what;
        if (!(fields >> first)) continue;

        if (first == "END") continue;
        bool ok = true;
        if (first == "modelist") {
            ok = ParseModeList(fields, table, what);
        } else if (first == "CLOBBER") {
            ok = ParseClobbers(fields, table, what);
        } else if (line.compare(0, 10, "4F00 VBE2 ") == 0) {
            ok = ParseVbe2Line(line, table, what);
        } else if (first == "4F00" && line.find(" ax=") != std::string::npos) {
            ok = ParseHeader(line, table, what);
        } else {
            VideoMode mode;
            ok = first == "M" ? ParseProbeLine(fields, mode, what) : ParsePlainLine(first, fields, mode, what);
            ok = ok && DerivedLineFits(mode, what);
            if (ok) {
                auto [at, added] = firstLine.emplace(mode.number, lineNumber);
                if (!added) {
                    char number[8];
                    std::snprintf(number, sizeof number, "%03X", unsigned(mode.number));
                    error = name + ":" + std::to_string(lineNumber) + ": mode " + number +
                            "h is listed twice, first at line " + std::to_string(at->second) + ": " + Quoted(line);
                    return false;
                }
                if (table.modes.size() == kMaxTableModes) {
                    error = name + ":" + std::to_string(lineNumber) + ": more than " +
                            std::to_string(kMaxTableModes) +
                            " modes; a BIOS's list ends with FFFFh within 256 entries: " + Quoted(line);
                    return false;
                }
                table.modes.push_back(mode);
            }
        }
        if (!ok) return fail(lineNumber, what, line);
    }
    if (table.modeListInBlock && table.modes.size() >= kBlockListEntries) {
        error = name + ": " + std::to_string(table.modes.size()) +
                " modes do not fit the 256-byte VBE 00h block, where its mode list lies (at most " +
                std::to_string(kBlockListEntries - 1) + ")";
        return false;
    }
    return true;
}
