#include "reference_model.h"

#include <cstdlib>

std::vector<LinePoint> ReferenceLinePoints(uint16_t row0, uint16_t col0, uint16_t row1,
                                           uint16_t col1) {
    int64_t dRow = int64_t(row1) - row0, dCol = int64_t(col1) - col0;
    bool alongCols = std::llabs(dRow) <= std::llabs(dCol);
    int64_t major = alongCols ? std::llabs(dCol) : std::llabs(dRow);
    int64_t minor = alongCols ? std::llabs(dRow) : std::llabs(dCol);
    int64_t rowSign = dRow < 0 ? -1 : 1, colSign = dCol < 0 ? -1 : 1;
    std::vector<LinePoint> points;
    for (int64_t j = 0; j <= major; ++j) {
        int64_t across = major == 0 ? 0 : (2 * j * minor + major) / (2 * major);
        int64_t rows = alongCols ? across : j, cols = alongCols ? j : across;
        points.push_back(LinePoint{uint16_t(row0 + rowSign * rows), uint16_t(col0 + colSign * cols)});
    }
    return points;
}

ReferenceModel::ReferenceModel(uint32_t memorySize, uint16_t bytesPerLine_, uint8_t bitsPerPixel_)
    : memory(memorySize, 0), bytesPerLine(bytesPerLine_), bitsPerPixel(bitsPerPixel_) {
    bytesPerPixel = (bitsPerPixel == 15 ? 16u : bitsPerPixel) / 8u;
}

std::vector<uint8_t> ReferenceModel::PixelBytes(uint16_t red, uint16_t green, uint16_t blue) const {
    uint32_t r = red & 0xFF, g = green & 0xFF, b = blue & 0xFF;
    if (bitsPerPixel == 24) return {uint8_t(b), uint8_t(g), uint8_t(r)};
    // Each component shifted into place; green's bits above the low byte go
    // to the high byte, but a carry of blue + green out of the low byte does not.
    uint32_t low = (b + (g << 5)) & 0xFF;
    uint32_t high;
    if (bitsPerPixel == 16) {
        high = ((r << 3) + (g >> 3)) & 0xFF;
    } else {
        high = ((r << 2) + (g >> 3)) & 0x7F;
    }
    return {uint8_t(low), uint8_t(high)};
}

uint32_t ReferenceModel::Address(uint16_t row, uint16_t col) const {
    return uint32_t(row) * bytesPerLine + (uint32_t(col) * bytesPerPixel) % 32768;
}

void ReferenceModel::Store(int64_t address, uint8_t value) {
    if (address >= 0 && address < int64_t(memory.size())) memory[size_t(address)] = value;
}

void ReferenceModel::StorePixel(int64_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) Store(address + int64_t(i), bytes[i]);
}

void ReferenceModel::PutPixel(uint16_t row, uint16_t col, uint16_t red, uint16_t green,
                              uint16_t blue) {
    StorePixel(Address(row, col), PixelBytes(red, green, blue));
}

void ReferenceModel::PutPixel8(uint16_t row, uint16_t col, uint16_t index) {
    Store(Address(row, col), uint8_t(index));
}

void ReferenceModel::FillRect(uint16_t row, uint16_t col, uint16_t width, uint16_t height,
                              uint16_t red, uint16_t green, uint16_t blue) {
    if (int16_t(width) <= 0 || int16_t(height) <= 0 || bytesPerPixel == 0) return;
    int64_t start = Address(row, col);
    std::vector<uint8_t> bytes =
        bitsPerPixel == 8 ? std::vector<uint8_t>{uint8_t(red)} : PixelBytes(red, green, blue);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) StorePixel(start + y * bytesPerLine + x * bytesPerPixel, bytes);
    }
}

void ReferenceModel::Span8(uint16_t row, uint16_t col0, uint16_t col1, uint16_t index) {
    if (col1 < col0) return;
    int64_t start = Address(row, col0);
    for (int64_t i = 0; i <= col1 - col0; ++i) Store(start + i, uint8_t(index));
}

void ReferenceModel::Line(uint16_t row0, uint16_t col0, uint16_t row1, uint16_t col1,
                          uint16_t red, uint16_t green, uint16_t blue) {
    int64_t start = Address(row0, col0);
    std::vector<uint8_t> bytes =
        bitsPerPixel == 8 ? std::vector<uint8_t>{uint8_t(red)} : PixelBytes(red, green, blue);
    for (const LinePoint& p : ReferenceLinePoints(row0, col0, row1, col1)) {
        int64_t at = start + (int64_t(p.row) - row0) * bytesPerLine + (int64_t(p.col) - col0) * bytesPerPixel;
        StorePixel(at, bytes);
    }
}

void ReferenceModel::Blit(const uint8_t* segment, uint16_t sourceOffset, uint16_t sourcePitch,
                          uint16_t row, uint16_t col, uint16_t width, uint16_t height, bool masked) {
    if (int16_t(width) <= 0 || int16_t(height) <= 0) return;
    int64_t start = Address(row, col);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            uint8_t byte = segment[uint16_t(sourceOffset + y * sourcePitch + x)];
            if (masked && byte == 0) continue;
            Store(start + y * bytesPerLine + x, byte);
        }
    }
}
