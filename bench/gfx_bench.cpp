// Speed of the drawing routines on the virtual adapter (host build). The DOS
// build's speed is another matter: there a window move is a BIOS call.
#include <benchmark/benchmark.h>

#include <vector>

#include "../gfx/gfx.h"
#include "../tests/test_adapter.h"

namespace {


// Arguments: bits per pixel, window KB.
TestAdapter* MakeVideo(const benchmark::State& state) {
    uint8_t bits = uint8_t(state.range(0));
    uint16_t windowKb = uint16_t(state.range(1));
    auto* video = new TestAdapter(MakeMode(0x120, 640, 480, bits), {windowKb, windowKb, 4096});
    video->SetMode(0x120);
    return video;
}

void FullScreenFill(benchmark::State& state) {
    TestAdapter* video = MakeVideo(state);
    for (auto _ : state) {
        GfxFillRect(0, 0, 640, 480, 25, 0, 20);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    delete video;
}

// The same screen one GfxPutPixel at a time: what the fill saves.
void FullScreenByPixels(benchmark::State& state) {
    TestAdapter* video = MakeVideo(state);
    for (auto _ : state) {
        for (uint16_t row = 0; row < 480; ++row) {
            for (uint16_t col = 0; col < 640; ++col) GfxPutPixel(row, col, 25, 0, 20);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    delete video;
}

void Diagonal(benchmark::State& state) {
    TestAdapter* video = MakeVideo(state);
    for (auto _ : state) {
        GfxLine(0, 0, 479, 639, 10, 50, 10);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 640);
    delete video;
}

void FullScreenBlit(benchmark::State& state) {
    TestAdapter* video = MakeVideo(state);
    uint16_t rowBytes = gfxState.bytesPerLine;
    std::vector<uint8_t> source(rowBytes, 0x5A);
    FarPtr far = FarAddress(source.data(), rowBytes);
    for (auto _ : state) {
        GfxBlit(far, 0, 0, 0, rowBytes, 480);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * rowBytes * 480);
    delete video;
}

void Depths(benchmark::internal::Benchmark* b) {
    for (int bits : {8, 16, 24}) {
        for (int windowKb : {64, 4}) b->Args({bits, windowKb});
    }
}

BENCHMARK(FullScreenFill)->Apply(Depths)->ArgNames({"bits", "windowKb"});
BENCHMARK(FullScreenByPixels)->Args({16, 64})->Args({24, 64})->ArgNames({"bits", "windowKb"});
BENCHMARK(Diagonal)->Args({16, 64})->Args({24, 64})->Args({24, 4})->ArgNames({"bits", "windowKb"});
BENCHMARK(FullScreenBlit)->Args({16, 64})->Args({16, 4})->ArgNames({"bits", "windowKb"});

}  // namespace

BENCHMARK_MAIN();
