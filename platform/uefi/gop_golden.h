// The three stages' checksums at 24-bit colour for every screen size a GOP
// is known to offer, computed by the host build (gopcheck_golden) with the
// reference drawing: the CRC-32 of each visible pixel's blue, green and red
// bytes, row by row, whatever the format stores them in.
#pragma once
#include <stdint.h>

struct GopGolden {
    uint16_t width, height;
    uint32_t crc[3];
};

extern const GopGolden kGopGolden[];
extern const uint16_t kGopGoldenCount;

// The band pattern's mode number for a GOP mode: none of the VBE numbers
// it treats apart.
const uint16_t kGopStageModeNumber = 0;

const GopGolden* FindGopGolden(uint32_t width, uint32_t height);
