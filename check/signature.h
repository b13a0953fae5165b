// The signatures the read-back checks write and look for: a block's number
// and a pattern, in 4 bytes that any pixel format keeps.
#pragma once
#include <stdint.h>

#include "../platform/common/text.h"

// The signature of block n at its start (k 0) or end (k 1), other uses
// taking other k below 32: 4 bytes, the bits a card may drop left clear;
// written at even offsets.
void Signature(uint16_t n, uint8_t k, uint8_t out[4]);
// Whose signature got is, if any: n and k that make it.
bool Whose(const uint8_t got[4], uint16_t& n, uint8_t& k);
bool SameBytes(const uint8_t* a, const uint8_t* b, uint16_t n);
Line& AddBytes(Line& into, const uint8_t* bytes, uint16_t n);
