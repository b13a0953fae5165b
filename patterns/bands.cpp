// The colour bands and the centre gradient.
#include "../gfx/gfx.h"
#include "../platform/console.h"
#include "mode_info.h"
#include "patterns.h"

BandLayout BandLayoutFor(uint8_t level, uint16_t modeNumber, uint16_t xResolution,
                         uint16_t yResolution, uint8_t bitsPerPixel) {
    BandLayout layout;
    int16_t width = int16_t(xResolution);
    int16_t height = int16_t(yResolution);
    int16_t colours = int16_t(level + 1);
    layout.centreRow = int16_t(height / 2);
    layout.centreCol = int16_t(width / 2);
    layout.bandWidth = int16_t(width / colours);
    layout.greenStep = bitsPerPixel == 16 ? 2 : 1;

    // Signed divisions that truncate toward zero; the divisor is itself a
    // quotient. The two mode numbers are compared whole, flag bits included.
    int16_t top, divisor;
    if (modeNumber == 0x10F || modeNumber == 0x112) {
        int16_t q = int16_t(level / 8);
        top = int16_t(layout.centreRow - q);
        divisor = int16_t(q / 2);
    } else {
        top = int16_t(layout.centreRow - colours);
        divisor = int16_t(colours / 2);
    }
    // Only a level below 2 (below 16 for those two numbers) gives no divisor.
    layout.bandHeight = divisor == 0 ? 0 : int16_t(top / divisor);
    return layout;
}

namespace {

struct Screen {
    int16_t width, height;
};

Screen VisibleScreen() {
    return Screen{int16_t(modeInfo.XResolution), int16_t(modeInfo.YResolution)};
}

// GfxFillRect of the part of the rectangle that lies on the screen.
void FillOnScreen(const Screen& screen, int16_t row, int16_t col, int16_t width, int16_t height,
                  uint8_t red, uint8_t green, uint8_t blue) {
    if (width <= 0 || height <= 0) return;
    int32_t top = row < 0 ? 0 : row;
    int32_t left = col < 0 ? 0 : col;
    int32_t bottom = int32_t(row) + height;
    int32_t right = int32_t(col) + width;
    if (bottom > screen.height) bottom = screen.height;
    if (right > screen.width) right = screen.width;
    if (top >= bottom || left >= right) return;
    GfxFillRect(uint16_t(top), uint16_t(left), uint16_t(right - left), uint16_t(bottom - top),
                red, green, blue);
}

void PutOnScreen(const Screen& screen, int16_t row, int16_t col, uint8_t red, uint8_t green,
                 uint8_t blue) {
    if (row < 0 || col < 0 || row >= screen.height || col >= screen.width) return;
    GfxPutPixel(uint16_t(row), uint16_t(col), red, green, blue);
}

// What a colour component of a band is made of; i is the rectangle's index
// within its band, s the green step.
enum Component : uint8_t { kNone, kIndex, kLevel, kIndexStep, kLevelStep };

struct Band {
    uint8_t rowMultiplier;
    Component red, green, blue;
};

// Top to bottom of the screen; band rows 16 to 29 stay empty.
const Band kBands[] = {
    {0, kIndex, kNone, kNone},          {1, kNone, kIndexStep, kNone},
    {2, kNone, kNone, kIndex},          {3, kLevel, kIndexStep, kNone},
    {4, kLevel, kNone, kIndex},         {5, kNone, kLevelStep, kIndex},
    {6, kIndex, kIndexStep, kNone},     {7, kNone, kIndexStep, kIndex},
    {8, kIndex, kNone, kIndex},         {9, kIndex, kLevelStep, kLevel},
    {10, kLevel, kIndexStep, kLevel},   {11, kLevel, kLevelStep, kIndex},
    {12, kIndex, kIndexStep, kLevel},   {13, kLevel, kIndexStep, kIndex},
    {14, kIndex, kLevelStep, kIndex},   {15, kIndex, kIndexStep, kIndex},
    {30, kIndex, kNone, kLevel},        {31, kNone, kIndexStep, kLevel},
    {32, kIndex, kLevel, kNone},
};

uint8_t ComponentValue(Component component, uint16_t i, uint8_t level, uint8_t greenStep) {
    switch (component) {
        case kIndex: return uint8_t(i);
        case kLevel: return level;
        case kIndexStep: return uint8_t(i * greenStep);
        case kLevelStep: return uint8_t(level * greenStep);
        case kNone: break;
    }
    return 0;
}

}  // namespace

void BandPattern(uint8_t level, uint16_t modeNumber) {
    Screen screen = VisibleScreen();
    BandLayout layout = BandLayoutFor(level, modeNumber, modeInfo.XResolution, modeInfo.YResolution,
                                      modeInfo.BitsPerPixel);
    uint8_t s = layout.greenStep;

    // One column of rectangles at a time, each column from the top band down.
    for (uint16_t i = 0; i <= level; ++i) {
        int16_t col = int16_t(i * layout.bandWidth);
        for (const Band& band : kBands) {
            int16_t row = int16_t(band.rowMultiplier * layout.bandHeight);
            FillOnScreen(screen, row, col, layout.bandWidth, layout.bandHeight,
                         ComponentValue(band.red, i, level, s), ComponentValue(band.green, i, level, s),
                         ComponentValue(band.blue, i, level, s));
        }
    }
    EndStage();

    // Four quadrants around the centre; the centre row and column are written
    // twice and the last write stands.
    int16_t centreRow = layout.centreRow, centreCol = layout.centreCol;
    for (uint16_t j = 0; j <= level; ++j) {
        for (uint16_t i = 0; i <= level; ++i) {
            int16_t up = int16_t(centreRow - i), down = int16_t(centreRow + i);
            int16_t left = int16_t(centreCol - j), right = int16_t(centreCol + j);
            PutOnScreen(screen, up, left, 0, uint8_t(j * s), uint8_t(i));
            PutOnScreen(screen, down, left, uint8_t(i), uint8_t(j * s), uint8_t(i));
            PutOnScreen(screen, down, right, uint8_t(j), uint8_t(i * s), uint8_t(i));
            PutOnScreen(screen, up, right, uint8_t(j), 0, uint8_t(i));
        }
    }
    EndStage();
}
