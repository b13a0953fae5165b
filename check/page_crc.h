// The checksum of a stage: a CRC-32 over the visible page.
#pragma once
#include <stdint.h>

// Rows of XResolution x bytes per pixel, top to bottom, each pixel's bytes
// in memory order, bit 7 of every 15-bit pixel's second byte cleared (the
// module writes it 0, a card need not store it). row gives count bytes of
// row y from byte from on.
typedef void (*PageRowReader)(uint16_t y, uint16_t from, uint8_t* into, uint16_t count, void* context);
uint32_t PageCrc(uint16_t width, uint16_t height, uint8_t bitsPerPixel, PageRowReader row, void* context);
