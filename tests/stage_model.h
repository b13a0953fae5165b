// The test sequence drawn on the linear reference model, as the patterns
// draw it and clipped to the screen as they clip it: the pictures of the
// three stages, or the bytes of the visible page after each.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

#include "reference_model.h"
#include "tools/png_file.h"

struct StageMode {
    uint16_t number, width, height;
    uint8_t bits;
    uint16_t bytesPerLine = 0;  // 0: no padding
};

class StageModel {
public:
    explicit StageModel(const StageMode& mode);
    static uint16_t LineBytes(const StageMode& mode);

    // A fault that loses stored bits, as the memory shows it after a stage.
    using Damage = std::function<void(std::vector<uint8_t>& memory)>;

    // The snapshot of each stage.
    std::vector<RgbImage> Stages(const Damage& damage = {});
    // Rows of width x bytes per pixel of each stage, in memory order.
    std::vector<std::vector<uint8_t>> Pages();

    // The CRC-32 of each stage's visible page as zlib computes it, bit 15 of
    // a 15-bit pixel left out (a card need not store it).
    std::vector<uint32_t> PageCrcs();

private:
    void Draw(const std::function<void()>& afterStage);
    bool OnScreen(int64_t row, int64_t col) const;
    void Put(int64_t row, int64_t col, int red, int green, int blue);
    void Scatter(int level);
    void FillAndDiagonals();
    void Bands(int level);
    void Gradient(int level);
    RgbImage Render(const Damage& damage) const;

    StageMode mode_;
    uint32_t bytesPerPixel_;
    ReferenceModel model_;
};
