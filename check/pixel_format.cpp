// pixel-format: for each colour channel a pixel with only its top bit and
// one with only its bottom bit set, written through the window and read
// back, keep the bits the masks and BitsPerPixel give them (direct colour);
// a packed pixel holds its index.
#include "check.h"
#include "read_back.h"

namespace {

struct Probe {
    const char* what;  // "green's bottom bit"
    uint32_t value;
};

void AddChannel(Probe* probes, uint8_t& count, uint8_t c, uint8_t size, uint8_t position, uint32_t& used) {
    if (size == 0 || position + size > 32) return;
    static const char* const kTop[3] = {"red's top bit", "green's top bit", "blue's top bit"};
    static const char* const kBottom[3] = {"red's bottom bit", "green's bottom bit", "blue's bottom bit"};
    probes[count++] = {kTop[c], uint32_t(1) << (position + size - 1)};
    probes[count++] = {kBottom[c], uint32_t(1) << position};
    used |= ((uint32_t(1) << size) - 1) << position;
}

}  // namespace

void CheckPixelFormat(Finding f[]) {
    const ModeInfoBlock& info = mode.info;
    uint8_t bytes = mode.bytesPerPixel;
    Probe probes[6];
    uint8_t count = 0;
    uint32_t used = 0;
    bool direct = info.MemoryModel == 6 || info.BitsPerPixel >= 15;
    if (!direct) {
        probes[count++] = {"index 80h", 0x80};
        probes[count++] = {"index 01h", 0x01};
        used = 0xFF;
    } else if (info.RedMaskSize == 0 && info.GreenMaskSize == 0 && info.BlueMaskSize == 0) {
        // An old BIOS's packed pixels without masks: the layout of the depth.
        uint8_t bits = info.BitsPerPixel;
        uint8_t r = bits == 15 ? 5 : bits == 16 ? 5 : 8, g = bits == 16 ? 6 : r;
        AddChannel(probes, count, 0, r, uint8_t(g + r), used);
        AddChannel(probes, count, 1, g, r, used);
        AddChannel(probes, count, 2, r, 0, used);
    } else {
        AddChannel(probes, count, 0, info.RedMaskSize, info.RedFieldPosition, used);
        AddChannel(probes, count, 1, info.GreenMaskSize, info.GreenFieldPosition, used);
        AddChannel(probes, count, 2, info.BlueMaskSize, info.BlueFieldPosition, used);
    }
    uint8_t written[6 * 4] = {}, got[6 * 4] = {};
    for (uint8_t p = 0; p < count; ++p) {
        for (uint8_t b = 0; b < bytes; ++b) written[p * bytes + b] = uint8_t(probes[p].value >> (8 * b));
    }
    uint16_t n = uint16_t(count * bytes);
    WriteAt(mode.write, 0, 0, written, n);
    ReadAt(mode.read, 0, 0, got, n);
    for (uint8_t p = 0; p < count; ++p) {
        uint32_t value = 0;
        for (uint8_t b = 0; b < bytes; ++b) value |= uint32_t(got[p * bytes + b]) << (8 * b);
        if ((value & used) == (probes[p].value & used)) continue;
        Line what;
        what.Add(probes[p].what).Add(": wrote ").Hex(probes[p].value, bytes * 2).Add("h, read ")
            .Hex(value, bytes * 2).Add("h");
        f[0].Fail(what);
    }
}
