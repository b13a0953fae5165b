// A linear model of video memory for checking the graphics module: a plain
// byte array with no windows, and every drawing routine written the plainest
// way, by frame-buffer address. Stores outside the memory change nothing.
#pragma once
#include <stdint.h>

#include <vector>

struct LinePoint {
    uint16_t row, col;
    bool operator==(const LinePoint& other) const { return row == other.row && col == other.col; }
};

// The pixels of a line from (row0, col0) to (row1, col1), both included, in
// drawing order: along the longer axis one pixel a step (columns on a tie),
// the other coordinate after j steps being floor(j * d / D + 1/2).
std::vector<LinePoint> ReferenceLinePoints(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1);

class ReferenceModel {
public:
    ReferenceModel(uint32_t memorySize, uint16_t bytesPerLine, uint8_t bitsPerPixel);

    std::vector<uint8_t> memory;
    uint16_t bytesPerLine;
    uint8_t bitsPerPixel;
    uint32_t bytesPerPixel;

    // The bytes one colour is stored as: blue, green, red at 24 bits; else a
    // 15- or 16-bit word, low byte first (8 and 32 bits store it as 15 bits).
    std::vector<uint8_t> PixelBytes(uint16_t red, uint16_t green, uint16_t blue) const;
    // row x bytesPerLine + (col x bytesPerPixel modulo 32768).
    uint32_t Address(uint16_t row, uint16_t col) const;
    void Store(int64_t address, uint8_t value);

    void PutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green, uint16_t blue);
    void PutPixel8(uint16_t row, uint16_t col, uint16_t index);
    // Width and height of 0 or negative as 16-bit signed numbers draw nothing.
    void FillRect(uint16_t row, uint16_t col, uint16_t width, uint16_t height, uint16_t red,
                  uint16_t green, uint16_t blue);
    void Span8(uint16_t row, uint16_t col0, uint16_t col1, uint16_t index);
    // Each pixel at the start's address plus its row and column distances.
    void Line(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1, uint16_t red,
              uint16_t green, uint16_t blue);
    // segment: the 65536 bytes of the source's segment.
    void Blit(const uint8_t* segment, uint16_t sourceOffset, uint16_t sourcePitch, uint16_t row,
              uint16_t col, uint16_t width, uint16_t height, bool masked);

private:
    void StorePixel(int64_t address, const std::vector<uint8_t>& bytes);
};
