#include "screen.h"

namespace {

// value of bits width as 8 bits, its top bits repeated below it (5 and 6
// bits as ExpandComponent does).
uint8_t ExpandBits(uint32_t value, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return uint8_t(value >> (bits - 8));
    uint32_t out = 0;
    int shift = 8 - bits;
    for (; shift > 0; shift -= bits) out |= value << shift;
    return uint8_t(out | value >> -shift);
}

}  // namespace

bool RenderScreen(const Adapter& adapter, RgbImage& image) {
    const VideoMode* mode = adapter.CurrentMode();
    if (mode == nullptr) return false;
    image.width = mode->width;
    image.height = mode->height;
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);

    // What the card shows: from the display start, a logical line apart, in
    // the mode's own colour fields (what VBE 01h reports may differ by fault).
    uint32_t lineBytes = adapter.LineBytes();
    uint32_t start = adapter.ScreenStartOffset();
    uint32_t bits = mode->bitsPerPixel;
    uint32_t bytesPerPixel = (bits == 15 ? 16 : bits) / 8;
    ColourField fields[3];
    bool noFields = true;
    for (int c = 0; c < 3; ++c) {
        fields[c] = mode->hasField[c] ? mode->fields[c] : DefaultField(mode->bitsPerPixel, ColourChannel(c));
        noFields = noFields && fields[c].size == 0;
    }
    if (noFields) {  // a packed-pixel mode of an old BIOS without fields: the depth's own
        for (int c = 0; c < 3; ++c) fields[c] = DefaultField(mode->bitsPerPixel, ColourChannel(c));
    }
    bool planar = mode->memoryModel == 3;
    const uint8_t* memory = adapter.Memory();
    uint64_t memorySize = adapter.MemorySize();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint64_t at = start + uint64_t(y) * lineBytes + uint64_t(x) * bytesPerPixel;
            if (planar || bytesPerPixel == 0 || at + bytesPerPixel > memorySize) continue;  // black
            const uint8_t* p = memory + at;
            uint8_t* out = &image.rgb[(size_t(y) * image.width + x) * 3];
            if (bits == 8) {
                Dac::Entry shown = adapter.dac.Shown(p[0]);
                out[0] = shown[0], out[1] = shown[1], out[2] = shown[2];
                continue;
            }
            uint32_t pixel = 0;
            for (uint32_t i = 0; i < bytesPerPixel && i < 4; ++i) pixel |= uint32_t(p[i]) << (8 * i);
            for (int c = 0; c < 3; ++c) {
                uint32_t size = fields[c].size, position = fields[c].position;
                uint32_t mask = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1;
                out[c] = position < 32 ? ExpandBits((pixel >> position) & mask, int(size)) : 0;
            }
        }
    }
    return true;
}
