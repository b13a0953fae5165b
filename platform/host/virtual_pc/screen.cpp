#include "screen.h"

#include <cstdio>
#include <memory>

bool RenderScreen(const Adapter& adapter, RgbImage& image) {
    const VideoMode* mode = adapter.CurrentMode();
    if (mode == nullptr) return false;
    image.width = mode->width;
    image.height = mode->height;
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);

    uint32_t bytesPerLine = adapter.BytesPerLine(*mode);
    uint32_t bits = mode->bitsPerPixel;
    uint32_t bytesPerPixel = (bits == 15 ? 16 : bits) / 8;
    const uint8_t* memory = adapter.Memory();
    uint32_t memorySize = adapter.MemorySize();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t at = uint32_t(y) * bytesPerLine + uint32_t(x) * bytesPerPixel;
            if (bytesPerPixel == 0 || at + bytesPerPixel > memorySize) continue;
            const uint8_t* p = memory + at;
            uint8_t* out = &image.rgb[(size_t(y) * image.width + x) * 3];
            uint32_t word = uint32_t(p[0]) | (bytesPerPixel > 1 ? uint32_t(p[1]) << 8 : 0);
            switch (bits) {
                case 15:
                    out[0] = ExpandComponent((word >> 10) & 31, 5);
                    out[1] = ExpandComponent((word >> 5) & 31, 5);
                    out[2] = ExpandComponent(word & 31, 5);
                    break;
                case 16:
                    out[0] = ExpandComponent((word >> 11) & 31, 5);
                    out[1] = ExpandComponent((word >> 5) & 63, 6);
                    out[2] = ExpandComponent(word & 31, 5);
                    break;
                case 24:
                case 32:
                    out[0] = p[2], out[1] = p[1], out[2] = p[0];
                    break;
                case 8:
                    for (int c = 0; c < 3; ++c) out[c] = uint8_t((adapter.dac[p[0]][c] << 2) | (adapter.dac[p[0]][c] >> 4));
                    break;
                default:  // planar and other layouts show black
                    break;
            }
        }
    }
    return true;
}
