#include "stage_model.h"

#include <zlib.h>

StageModel::StageModel(const StageMode& mode)
    : mode_(mode),
      bytesPerPixel_((mode.bits == 15 ? 16u : mode.bits) / 8u),
      model_(uint32_t(LineBytes(mode)) * mode.height, LineBytes(mode), mode.bits) {}

uint16_t StageModel::LineBytes(const StageMode& mode) {
    return mode.bytesPerLine ? mode.bytesPerLine : uint16_t(mode.width * ((mode.bits == 15 ? 16 : mode.bits) / 8));
}

void StageModel::Draw(const std::function<void()>& afterStage) {
    int level = mode_.bits == 24 ? 255 : 31;
    Scatter(level);
    afterStage();
    FillAndDiagonals();
    Bands(level);
    afterStage();
    Gradient(level);
    afterStage();
}

std::vector<RgbImage> StageModel::Stages(const Damage& damage) {
    std::vector<RgbImage> stages;
    Draw([&] { stages.push_back(Render(damage)); });
    return stages;
}

std::vector<std::vector<uint8_t>> StageModel::Pages() {
    std::vector<std::vector<uint8_t>> pages;
    Draw([&] {
        std::vector<uint8_t> page;
        uint32_t rowBytes = uint32_t(mode_.width) * bytesPerPixel_;
        for (uint32_t y = 0; y < mode_.height; ++y) {
            const uint8_t* row = &model_.memory[y * model_.bytesPerLine];
            page.insert(page.end(), row, row + rowBytes);
        }
        pages.push_back(std::move(page));
    });
    return pages;
}

std::vector<uint32_t> StageModel::PageCrcs() {
    std::vector<uint32_t> crcs;
    for (std::vector<uint8_t>& page : Pages()) {
        if (mode_.bits == 15) {
            for (size_t i = 1; i < page.size(); i += 2) page[i] &= 0x7F;
        }
        crcs.push_back(uint32_t(crc32(0, page.data(), uInt(page.size()))));
    }
    return crcs;
}

bool StageModel::OnScreen(int64_t row, int64_t col) const {
    return row >= 0 && col >= 0 && row < mode_.height && col < mode_.width;
}

void StageModel::Put(int64_t row, int64_t col, int red, int green, int blue) {
    if (OnScreen(row, col)) model_.PutPixel(uint16_t(row), uint16_t(col), uint16_t(red), uint16_t(green), uint16_t(blue));
}

void StageModel::Scatter(int level) {
    uint32_t state = 1958;
    auto random = [&](int n) {
        state = state * 22695477u + 1;
        int32_t r = int32_t((state >> 16) & 0x7FFF);
        return int(r * n / 32768);
    };
    int greenExtension = mode_.bits == 16 ? 31 : 0;
    for (int i = 0; i < 5000; ++i) {
        int col = random(mode_.width - 1) + 1;
        int row = random(mode_.height - 1) + 1;
        int red = random(level), green = random(level + greenExtension), blue = random(level);
        model_.PutPixel(uint16_t(row), uint16_t(col), uint16_t(red), uint16_t(green), uint16_t(blue));
    }
}

void StageModel::FillAndDiagonals() {
    struct Colours { int fill[3], first[3], second[3]; };
    const Colours c = mode_.bits == 15   ? Colours{{0, 20, 20}, {31, 20, 31}, {20, 31, 20}}
                      : mode_.bits == 16 ? Colours{{25, 0, 20}, {10, 50, 10}, {0, 0, 0}}
                                         : Colours{{50, 100, 70}, {150, 200, 150}, {200, 150, 200}};
    model_.FillRect(0, 0, mode_.width, mode_.height, uint16_t(c.fill[0]), uint16_t(c.fill[1]),
                    uint16_t(c.fill[2]));
    for (const LinePoint& p : ReferenceLinePoints(0, 0, mode_.height, mode_.width)) {
        Put(p.row, p.col, c.first[0], c.first[1], c.first[2]);
    }
    for (const LinePoint& p : ReferenceLinePoints(0, mode_.width, mode_.height, 0)) {
        Put(p.row, p.col, c.second[0], c.second[1], c.second[2]);
    }
}

void StageModel::Bands(int level) {
    int centreRow = mode_.height / 2;
    int bandWidth = mode_.width / (level + 1);
    int s = mode_.bits == 16 ? 2 : 1;
    int bandHeight;  // C++ division truncates toward zero, as the pattern's does
    if (mode_.number == 0x10F || mode_.number == 0x112) {
        int q = level / 8;
        bandHeight = (centreRow - q) / (q / 2);
    } else {
        bandHeight = (centreRow - (level + 1)) / ((level + 1) / 2);
    }
    for (int i = 0; i <= level; ++i) {
        int L = level, is = i * s, Ls = level * s;
        const int kBands[19][4] = {
            {0, i, 0, 0},    {1, 0, is, 0},   {2, 0, 0, i},    {3, L, is, 0},   {4, L, 0, i},
            {5, 0, Ls, i},   {6, i, is, 0},   {7, 0, is, i},   {8, i, 0, i},    {9, i, Ls, L},
            {10, L, is, L},  {11, L, Ls, i},  {12, i, is, L},  {13, L, is, i},  {14, i, Ls, i},
            {15, i, is, i},  {30, i, 0, L},   {31, 0, is, L},  {32, i, L, 0},
        };
        for (const auto& band : kBands) {
            int row = band[0] * bandHeight, col = i * bandWidth;
            for (int y = row; y < row + bandHeight; ++y) {
                for (int x = col; x < col + bandWidth; ++x) Put(y, x, band[1], band[2], band[3]);
            }
        }
    }
}

void StageModel::Gradient(int level) {
    int centreRow = mode_.height / 2, centreCol = mode_.width / 2;
    int s = mode_.bits == 16 ? 2 : 1;
    for (int j = 0; j <= level; ++j) {
        for (int i = 0; i <= level; ++i) {
            Put(centreRow - i, centreCol - j, 0, j * s, i);
            Put(centreRow + i, centreCol - j, i, j * s, i);
            Put(centreRow + i, centreCol + j, j, i * s, i);
            Put(centreRow - i, centreCol + j, j, 0, i);
        }
    }
}

RgbImage StageModel::Render(const Damage& damage) const {
    std::vector<uint8_t> memory = model_.memory;
    if (damage) damage(memory);
    RgbImage image;
    image.width = mode_.width;
    image.height = mode_.height;
    image.rgb.resize(size_t(mode_.width) * mode_.height * 3);
    for (uint32_t y = 0; y < mode_.height; ++y) {
        for (uint32_t x = 0; x < mode_.width; ++x) {
            const uint8_t* p = &memory[y * model_.bytesPerLine + x * bytesPerPixel_];
            uint8_t* out = &image.rgb[(size_t(y) * mode_.width + x) * 3];
            uint32_t word = p[0] | uint32_t(p[1]) << 8;
            if (mode_.bits == 24) {
                out[0] = p[2], out[1] = p[1], out[2] = p[0];
            } else if (mode_.bits == 16) {
                out[0] = ExpandComponent(word >> 11, 5);
                out[1] = ExpandComponent((word >> 5) & 63, 6);
                out[2] = ExpandComponent(word & 31, 5);
            } else {
                out[0] = ExpandComponent((word >> 10) & 31, 5);
                out[1] = ExpandComponent((word >> 5) & 31, 5);
                out[2] = ExpandComponent(word & 31, 5);
            }
        }
    }
    return image;
}
