// The test patterns and the random source one of them draws from.
#pragma once
#include <stdint.h>

void SeedRandom(uint16_t seed);
// The next value of the generator, 0..32767.
int16_t NextRandom();
// One generator value scaled to 0..n-1.
int16_t Random(int16_t n);

// 5000 pixels of fixed-seed random position and colour, then the tone
// signal and a key wait.
void RandomScatter(uint8_t level);

// The colour bands, then the centre gradient; each ends with the tone
// signal and a key wait.
void BandPattern(uint8_t level, uint16_t modeNumber);
