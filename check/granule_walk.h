// The walk of the window read-backs: a signature (granule number and
// pattern) written through one window at the start and end of every granule
// of the page, each read back through another (or the same) after it stood
// elsewhere.
#pragma once
#include "mode_context.h"
#include "text.h"

// false with what went wrong in failure.
bool WalkGranules(WindowRef write, WindowRef read, Line& failure);

// The signature of block n at its start (k 0) or end (k 1), other uses
// taking other k below 32: 4 bytes, the bits a card may drop left clear;
// written at even offsets.
void Signature(uint16_t n, uint8_t k, uint8_t out[4]);
// Whose signature got is, if any: n and k that make it.
bool Whose(const uint8_t got[4], uint16_t& n, uint8_t& k);
bool SameBytes(const uint8_t* a, const uint8_t* b, uint16_t n);
Line& AddBytes(Line& into, const uint8_t* bytes, uint16_t n);

// The window's name in messages: "window A".
const char* WindowName(WindowRef window);
