// Seeded random drawing operations on the virtual adapter, compared byte for
// byte with the linear reference model after every operation, for several
// window geometries and depths.
//
// Replay one seed on every geometry and depth:
//   DCTEST_SEED=1234 build/tests/gfx_random        (or: --seed 1234)
// and narrow it with --gtest_filter=*Win4Gran4_Bits24*.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../gfx/gfx.h"
#include "reference_model.h"
#include "test_adapter.h"

namespace {

std::vector<uint32_t> seedsToRun = {1, 2, 3, 4, 5, 6};
const int kOperationsPerSeed = 300;
const uint32_t kMemoryKb = 1024;

struct Geometry {
    uint16_t windowKb, granularityKb;
};

struct Depth {
    uint16_t width, height;
    uint8_t bits;
    uint16_t bytesPerLine;
};

const Geometry kGeometries[] = {{64, 64}, {64, 4}, {32, 32}, {4, 4}, {1, 1}};
const Depth kDepths[] = {
    {1024, 768, 8, 1024},
    {800, 600, 15, 1600},
    {640, 480, 16, 1280},
    {640, 400, 16, 1283},  // odd line length: 16-bit pixels straddle window ends too
    {640, 480, 24, 1920},
    {400, 300, 24, 1203},
    {512, 384, 32, 2048},
    {512, 384, 32, 2050},  // 32-bit pixels split 2 + 2 bytes at window ends
};

struct Config {
    Geometry geometry;
    Depth depth;
};

std::string ConfigName(const Config& c) {
    std::ostringstream name;
    name << "Win" << c.geometry.windowKb << "Gran" << c.geometry.granularityKb << "_Bits"
         << int(c.depth.bits) << "_Line" << c.depth.bytesPerLine;
    return name.str();
}

void PrintTo(const Config& c, std::ostream* out) { *out << ConfigName(c); }

// The random source of one seed: mt19937 is the same on every platform; the
// mapping to ranges is our own, so a seed replays anywhere.
class Dice {
public:
    explicit Dice(uint32_t seed) : engine_(seed) {}
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : uint32_t(engine_() % n); }
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    uint16_t Word() { return uint16_t(engine_()); }

private:
    std::mt19937 engine_;
};

class RandomDrawing : public ::testing::TestWithParam<Config> {
protected:
    void SetUp() override {
        const Config& c = GetParam();
        windowBytes_ = uint32_t(c.geometry.windowKb) * 1024;
        bytesPerPixel_ = (c.depth.bits == 15 ? 16u : c.depth.bits) / 8u;
        source_.assign(65535, 0);
    }

    // Runs one seed; false after the first difference, which it reports.
    bool RunSeed(uint32_t seed);

private:
    uint32_t StartNearWindowEnd(Dice& dice, uint32_t span);
    std::string Operate(Dice& dice, ReferenceModel& model);
    bool Compare(const TestAdapter& video, const ReferenceModel& model, uint32_t seed, int index,
                 const std::string& operation);

    uint32_t windowBytes_ = 0;
    uint32_t bytesPerPixel_ = 0;
    std::vector<uint8_t> source_;   // the source buffer of the block copies
    std::vector<uint8_t> segment_;  // its segment as the model reads it
    FarPtr sourceFar_{};
};

// A frame-buffer address where an operation of span bytes may begin: half the
// time just before or after a window end, so that most operations cross one.
uint32_t RandomDrawing::StartNearWindowEnd(Dice& dice, uint32_t span) {
    uint32_t memory = kMemoryKb * 1024;
    uint32_t last = memory > span ? memory - span : 0;
    if (dice.OneIn(2)) return dice.Below(last + 1);
    uint32_t windowEnd = windowBytes_ * dice.Between(1, memory / windowBytes_ - 1);
    uint32_t reach = 2 * GetParam().depth.bytesPerLine;
    uint32_t start = windowEnd - dice.Below(reach + 1);
    if (dice.OneIn(2)) start = windowEnd - dice.Below(8);
    return start > last ? last : start;
}

std::string RandomDrawing::Operate(Dice& dice, ReferenceModel& model) {
    const Depth& d = GetParam().depth;
    const uint32_t bpl = d.bytesPerLine, bpp = bytesPerPixel_;
    const uint32_t memory = kMemoryKb * 1024;
    uint16_t red = dice.Word(), green = dice.Word(), blue = dice.Word();
    // The row and column of the pixel at or before address, its column below
    // the 32 KB wrap of the column part.
    auto place = [&](uint32_t address, uint16_t& row, uint16_t& col) {
        row = uint16_t(address / bpl);
        col = uint16_t((address % bpl) / bpp);
    };
    std::ostringstream text;
    switch (dice.Below(7)) {
        case 0: {  // a rectangle
            uint32_t pixelsPerLine = bpl / bpp;
            uint16_t width = uint16_t(dice.OneIn(4)   ? dice.Between(1, 8)
                                      : dice.OneIn(3) ? pixelsPerLine
                                                      : dice.Between(1, pixelsPerLine));
            uint16_t height = uint16_t(dice.OneIn(3) ? 1 : dice.Between(1, 40));
            uint32_t span = (height - 1) * bpl + width * bpp;
            uint16_t row, col;
            place(StartNearWindowEnd(dice, span), row, col);
            if (dice.OneIn(12)) {
                // A column part past 32 KB wraps to the start of the line.
                col = uint16_t(col + 32768 / bpp + (32768 % bpp ? 1 : 0));
                if (model.Address(row, col) + span > memory) break;
            }
            text << "GfxFillRect(" << row << ", " << col << ", " << width << ", " << height << ", "
                 << red << ", " << green << ", " << blue << ")";
            GfxFillRect(row, col, width, height, red, green, blue);
            model.FillRect(row, col, width, height, red, green, blue);
            break;
        }
        case 1: {  // a one-byte span, up to three windows long
            uint32_t longest = std::min<uint32_t>(65536, 3 * windowBytes_);
            uint32_t bytes = dice.OneIn(3) ? dice.Between(1, 16) : dice.Between(1, longest);
            uint16_t row, col0;
            place(StartNearWindowEnd(dice, bytes + bpl), row, col0);
            uint16_t col1 = uint16_t(col0 + bytes - 1);
            if (col1 < col0) col1 = 0xFFFF;
            text << "GfxSpan8(" << row << ", " << col0 << ", " << col1 << ", " << red << ")";
            GfxSpan8(row, col0, col1, red);
            model.Span8(row, col0, col1, red);
            break;
        }
        case 2: {  // a line, its bounding box inside memory and below the column wrap
            uint32_t maxCol = std::min<uint32_t>(32768 / bpp - 1, 16383);
            uint32_t reach = dice.OneIn(2) ? 24 : 16383;
            uint16_t row0, col0;
            place(StartNearWindowEnd(dice, bpl), row0, col0);
            if (col0 > maxCol) col0 = uint16_t(maxCol);
            auto near = [&](uint32_t from, uint32_t limit) {
                uint32_t lo = from > reach ? from - reach : 0;
                uint32_t hi = std::min(from + reach, limit);
                return uint16_t(dice.Between(lo, hi));
            };
            uint32_t maxRow = (memory - bpp) / bpl;
            uint16_t row1 = near(row0, maxRow), col1 = near(col0, maxCol);
            uint32_t bottom = std::max(row0, row1), right = std::max(col0, col1);
            if (bottom * bpl + right * bpp + bpp > memory) break;
            if (dice.OneIn(2)) std::swap(row0, row1), std::swap(col0, col1);
            text << "GfxLine(" << row0 << ", " << col0 << ", " << row1 << ", " << col1 << ", "
                 << red << ", " << green << ", " << blue << ")";
            GfxLine(row0, col0, row1, col1, red, green, blue);
            model.Line(row0, col0, row1, col1, red, green, blue);
            break;
        }
        case 3: {  // a single pixel, at times past the column wrap
            uint16_t row, col;
            place(StartNearWindowEnd(dice, 4), row, col);
            if (dice.OneIn(8)) col = uint16_t(col + 32768 / bpp + (32768 % bpp ? 1 : 0));
            if (model.Address(row, col) + 3 > memory) break;
            text << "GfxPutPixel(" << row << ", " << col << ", " << red << ", " << green << ", "
                 << blue << ")";
            GfxPutPixel(row, col, red, green, blue);
            model.PutPixel(row, col, red, green, blue);
            break;
        }
        case 4: {
            uint16_t row, col;
            place(StartNearWindowEnd(dice, 1), row, col);
            text << "GfxPutPixel8(" << row << ", " << col << ", " << red << ")";
            GfxPutPixel8(row, col, red);
            model.PutPixel8(row, col, red);
            break;
        }
        default: {  // a block copy, with or without transparent zero bytes
            bool masked = dice.OneIn(2);
            uint16_t width = uint16_t(dice.OneIn(4) ? dice.Between(1, 8) : dice.Between(1, bpl));
            uint16_t height = uint16_t(dice.OneIn(3) ? 1 : dice.Between(1, 24));
            uint16_t pitch = uint16_t(dice.OneIn(6)   ? 0
                                      : dice.OneIn(5) ? dice.Between(1, width)
                                      : dice.OneIn(2) ? width
                                                      : width + dice.Below(64));
            uint32_t sourceSpan = uint32_t(height - 1) * pitch + width;
            if (sourceSpan > source_.size()) break;
            uint16_t sourceOffset = uint16_t(dice.Below(uint32_t(source_.size()) - sourceSpan + 1));
            uint32_t span = (height - 1) * bpl + width;
            uint16_t row, col;
            place(StartNearWindowEnd(dice, span), row, col);
            FarPtr from = sourceFar_;
            from.offset = sourceOffset;
            text << (masked ? "GfxBlitMasked(" : "GfxBlit(") << "source +" << sourceOffset << ", "
                 << pitch << ", " << row << ", " << col << ", " << width << ", " << height << ")";
            if (masked) {
                GfxBlitMasked(from, pitch, row, col, width, height);
            } else {
                GfxBlit(from, pitch, row, col, width, height);
            }
            model.Blit(segment_.data(), sourceOffset, pitch, row, col, width, height, masked);
            break;
        }
    }
    return text.str();
}

bool RandomDrawing::Compare(const TestAdapter& video, const ReferenceModel& model, uint32_t seed,
                            int index, const std::string& operation) {
    const uint8_t* actual = video.Memory();
    const std::vector<uint8_t>& expected = model.memory;
    std::string problem;
    size_t first = 0, differing = 0;
    if (std::memcmp(actual, expected.data(), expected.size()) != 0) {
        for (size_t i = 0; i < expected.size(); ++i) {
            if (actual[i] != expected[i] && differing++ == 0) first = i;
        }
    }
    char line[256];
    if (differing != 0) {
        std::snprintf(line, sizeof line,
                      "%zu bytes differ; first at %06zXh (window %zu, offset %04zXh): %02Xh, "
                      "model %02Xh",
                      differing, first, first / windowBytes_, first % windowBytes_,
                      unsigned(actual[first]), unsigned(expected[first]));
        problem = line;
    } else if (!video.adapter.GuardsIntact()) {
        problem = "a store reached the guard bytes around video memory";
    } else {
        const Geometry& g = GetParam().geometry;
        uint32_t shown = video.adapter.WindowPosition();
        uint32_t expectedPosition = uint32_t(gfxState.curWindow) * (g.windowKb / g.granularityKb);
        if (shown != expectedPosition) {
            std::snprintf(line, sizeof line, "window A stands at position %u, but curWindow is %u",
                          unsigned(shown), unsigned(gfxState.curWindow));
            problem = line;
        }
    }
    if (problem.empty()) return true;
    ADD_FAILURE() << "seed " << seed << ", operation " << index << ": " << operation << "\n  "
                  << problem << "\n  replay: DCTEST_SEED=" << seed
                  << " build/tests/gfx_random --gtest_filter='*" << ConfigName(GetParam()) << "*'";
    return false;
}

bool RandomDrawing::RunSeed(uint32_t seed) {
    const Config& c = GetParam();
    VideoMode mode = MakeMode(0x150, c.depth.width, c.depth.height, c.depth.bits, c.depth.bytesPerLine);
    AdapterGeometry geometry;
    geometry.windowKb = c.geometry.windowKb;
    geometry.granularityKb = c.geometry.granularityKb;
    geometry.memoryKb = kMemoryKb;
    TestAdapter video(mode, geometry);
    video.SetMode(mode.number);
    if (!GfxModeServed()) {
        ADD_FAILURE() << "the module does not serve " << ConfigName(c);
        return false;
    }
    ReferenceModel model(kMemoryKb * 1024, c.depth.bytesPerLine, c.depth.bits);

    Dice dice(seed * 7919u + uint32_t(c.geometry.windowKb) * 131u + c.depth.bits * 17u + c.depth.bytesPerLine);
    for (uint8_t& byte : source_) byte = dice.OneIn(3) ? 0 : uint8_t(dice.Between(1, 255));
    segment_.assign(65536, 0);
    std::copy(source_.begin(), source_.end(), segment_.begin());
    sourceFar_ = FarAddress(source_.data(), uint16_t(source_.size()));

    for (int index = 0; index < kOperationsPerSeed; ++index) {
        std::string operation = Operate(dice, model);
        if (operation.empty()) continue;  // arguments out of range were drawn
        if (!Compare(video, model, seed, index, operation)) return false;
    }
    return true;
}

TEST_P(RandomDrawing, MatchesLinearModel) {
    for (uint32_t seed : seedsToRun) {
        if (!RunSeed(seed)) return;
    }
}

std::vector<Config> AllConfigs() {
    std::vector<Config> configs;
    for (const Geometry& g : kGeometries) {
        for (const Depth& d : kDepths) configs.push_back(Config{g, d});
    }
    return configs;
}

INSTANTIATE_TEST_SUITE_P(Geometries, RandomDrawing, ::testing::ValuesIn(AllConfigs()),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             return ConfigName(info.param);
                         });

// Takes the seed from --seed N or DCTEST_SEED; false on a malformed one.
bool ReadSeed(int argc, char** argv) {
    const char* text = std::getenv("DCTEST_SEED");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) text = argv[i + 1];
        if (std::strncmp(argv[i], "--seed=", 7) == 0) text = argv[i] + 7;
    }
    if (text == nullptr) return true;
    char* end = nullptr;
    unsigned long seed = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || seed > 0xFFFFFFFFul) {
        std::fprintf(stderr, "gfx_random: the seed must be a decimal number, not '%s'\n", text);
        return false;
    }
    seedsToRun = {uint32_t(seed)};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!ReadSeed(argc, argv)) return 2;
    return RUN_ALL_TESTS();
}
