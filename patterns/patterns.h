// The test patterns and the random source one of them draws from.
#pragma once
#include <stdint.h>

void SeedRandom(uint16_t seed);
// The next value of the generator, 0..32767.
int16_t NextRandom();
// One generator value scaled to 0..n-1.
int16_t Random(int16_t n);

// The drawing for 15, 16 and 24 bits per pixel in the mode of modeInfo,
// three stages each ended by EndStage; other depths draw nothing.
void RunDepthSequence(uint16_t modeNumber);

// The end of each drawing stage, supplied by the program the patterns are
// linked into: DCTEST plays the tone signal and waits for a key, DCCHECK
// reads the stage back and checks it.
void EndStage();

// 5000 pixels of fixed-seed random position and colour, then EndStage.
void RandomScatter(uint8_t level);

// The colour bands, then the centre gradient; each ends with EndStage. Both are clipped to the XResolution x YResolution
// screen of modeInfo: what lies outside is not drawn.
void BandPattern(uint8_t level, uint16_t modeNumber);

// The sizes BandPattern derives from the level, the mode number and the screen.
struct BandLayout {
    int16_t centreRow, centreCol;
    int16_t bandWidth, bandHeight;  // either can be 0 or negative: no bands then
    uint8_t greenStep;              // 2 at 16 bits per pixel, where green has 6 bits
};
BandLayout BandLayoutFor(uint8_t level, uint16_t modeNumber, uint16_t xResolution,
                         uint16_t yResolution, uint8_t bitsPerPixel);
