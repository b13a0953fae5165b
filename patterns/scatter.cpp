// The random pixel scatter and its generator.
#include "../gfx/gfx.h"
#include "../platform/console.h"
#include "mode_info.h"
#include "patterns.h"

static uint32_t randomState = 1;

void SeedRandom(uint16_t seed) { randomState = seed; }

int16_t NextRandom() {
    randomState = randomState * 22695477u + 1;  // modulo 2^32
    return int16_t((randomState >> 16) & 0x7FFF);
}

int16_t Random(int16_t n) {
    int32_t product = int32_t(NextRandom()) * int32_t(n);
    return int16_t(product / 32768);  // truncates toward zero
}

void RandomScatter(uint8_t level) {
    int16_t width = int16_t(modeInfo.XResolution);
    int16_t height = int16_t(modeInfo.YResolution);
    SeedRandom(1958);
    int16_t greenExtension = modeInfo.BitsPerPixel == 16 ? 31 : 0;
    for (uint16_t i = 0; i < 5000; ++i) {
        int16_t col = int16_t(Random(int16_t(width - 1)) + 1);
        int16_t row = int16_t(Random(int16_t(height - 1)) + 1);
        uint8_t red = uint8_t(Random(level));
        uint8_t green = uint8_t(Random(int16_t(level + greenExtension)));
        uint8_t blue = uint8_t(Random(level));
        GfxPutPixel(uint16_t(row), uint16_t(col), red, green, blue);
    }
    EndStage();
}
