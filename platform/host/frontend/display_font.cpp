#include "display_font.h"

#include <zlib.h>

#include <vector>

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    gzFile file = gzopen(path.c_str(), "rb");  // reads plain files too
    if (file == nullptr) return false;
    uint8_t buffer[16384];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    bool ok = n == 0;
    gzclose(file);
    return ok;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Where the glyphs of a font file are, and its Unicode table if any.
struct PsfLayout {
    size_t glyphsAt, glyphCount, glyphBytes;
    uint32_t width, height;
    bool hasTable, utf8;
    size_t tableAt;
};

bool ParseHeader(const std::vector<uint8_t>& b, PsfLayout& layout, std::string& error) {
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        uint8_t mode = b[2];
        layout = {4, size_t(mode & 0x01 ? 512 : 256), b[3], 8, b[3], (mode & 0x06) != 0, false, 0};
    } else if (b.size() >= 32 && Le32(&b[0]) == 0x864AB572) {
        layout = {Le32(&b[8]), Le32(&b[16]), Le32(&b[20]), Le32(&b[28]), Le32(&b[24]),
                  (Le32(&b[12]) & 1) != 0, true, 0};
    } else {
        error = "not a PSF font";
        return false;
    }
    if (layout.width != ConsoleFont::kWidth || layout.height != ConsoleFont::kHeight ||
        layout.glyphBytes != ConsoleFont::kHeight) {
        error = "glyphs are " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                ", not 8x16";
        return false;
    }
    layout.tableAt = layout.glyphsAt + layout.glyphCount * layout.glyphBytes;
    if (layout.glyphsAt > b.size() || layout.tableAt > b.size()) {
        error = "file ends inside the glyphs";
        return false;
    }
    return true;
}

void TakeGlyph(const std::vector<uint8_t>& b, const PsfLayout& layout, size_t glyph, uint32_t code,
               ConsoleFont& font, std::array<bool, 128>& taken) {
    if (code >= 128 || taken[code] || glyph >= layout.glyphCount) return;
    const uint8_t* rows = &b[layout.glyphsAt + glyph * layout.glyphBytes];
    std::copy(rows, rows + ConsoleFont::kHeight, font.glyphs[code].begin());
    taken[code] = true;
}

// A Unicode table lists, glyph by glyph, the characters the glyph shows:
// UTF-16 words ended by FFFFh in PSF 1, UTF-8 ended by FFh in PSF 2; what
// follows FFFEh or FEh is a sequence of several characters, not wanted here.
void ReadTable(const std::vector<uint8_t>& b, const PsfLayout& layout, ConsoleFont& font,
               std::array<bool, 128>& taken) {
    size_t at = layout.tableAt;
    for (size_t glyph = 0; glyph < layout.glyphCount && at < b.size(); ++glyph) {
        bool inSequence = false;
        while (at < b.size()) {
            uint32_t code;
            if (!layout.utf8) {
                if (at + 1 >= b.size()) return;
                code = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
                at += 2;
                if (code == 0xFFFF) break;
                if (code == 0xFFFE) inSequence = true;
            } else {
                code = b[at++];
                if (code == 0xFF) break;
                if (code == 0xFE) inSequence = true;
                while (at < b.size() && (b[at] & 0xC0) == 0x80) ++at;  // beyond ASCII: skipped
                if (code >= 0x80) continue;
            }
            if (!inSequence) TakeGlyph(b, layout, glyph, code, font, taken);
        }
    }
}

}  // namespace

bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, bytes)) {
        error = path + ": cannot read";
        return false;
    }
    PsfLayout layout;
    if (!ParseHeader(bytes, layout, error)) {
        error = path + ": " + error;
        return false;
    }
    font = ConsoleFont{};
    std::array<bool, 128> taken{};
    if (layout.hasTable) {
        ReadTable(bytes, layout, font, taken);
    } else {
        for (uint32_t code = 0; code < 128; ++code) TakeGlyph(bytes, layout, code, code, font, taken);
    }
    return true;
}

bool LoadSystemConsoleFont(ConsoleFont& font, std::string& error) {
    static const char* const kPlaces[] = {
        "/usr/share/consolefonts/Lat15-VGA16.psf.gz",    // console-setup-linux
        "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
        "/usr/share/kbd/consolefonts/default8x16.psf.gz",  // kbd elsewhere
        "/usr/lib/kbd/consolefonts/default8x16.psf.gz",
    };
    error = "no 8x16 console font in";
    for (const char* place : kPlaces) {
        std::string why;
        if (LoadConsoleFont(place, font, why)) return true;
        error += std::string(" ") + place;
    }
    return false;
}
