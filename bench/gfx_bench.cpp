// Speed of the drawing routines on the virtual adapter (host build), each
// beside peers doing the same stores: memset, memcpy, SDL_FillRect, pixman_fill
// and plain loops, and a window move on its own. Names are WORK/PEER;
// bench/ratios.py divides the gfx_* times of a work by its peers'. The DOS
// build's speed is counted in instructions instead (tests/instruction_count/).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../gfx/gfx.h"
#include "../gfx/internal.h"  // GfxSetWindow
#include "../tests/test_adapter.h"
#include "tools/png_file.h"

namespace {

// A screen size and depth whose rows follow each other without padding, so RowBytes is also the
// pitch. 640x480 at 24 bits gives 3 bytes a pixel, 1920 a row and 921600 in all. The benchmark
// bodies capture it by value, because they run long after the loops that made it have ended.
struct Screen {
    uint16_t width, height;
    uint8_t bits;
    // 15 / 8 would round down to 1, though a 15-bit pixel fills a 16-bit word.
    uint32_t BytesPerPixel() const { return bits == 15 ? 2 : bits / 8u; }
    uint32_t RowBytes() const { return width * BytesPerPixel(); }
    uint32_t Bytes() const { return RowBytes() * height; }
    std::string Name() const {
        return std::to_string(bits) + "bit/" + std::to_string(width) + "x" + std::to_string(height);
    }
};

// The gfx calls take no adapter argument, so each body keeps the returned adapter in a local until
// its timed loop is over.
std::unique_ptr<TestAdapter> MakeVideo(const Screen& screen, uint16_t windowKb) {
    auto video = std::make_unique<TestAdapter>(
        MakeMode(0x120, screen.width, screen.height, screen.bits),
        AdapterGeometry{windowKb, windowKb, 8192});
    video->SetMode(0x120);
    return video;
}

// Red and blue stay below 32, so the same values fit the 5-bit fields of a 16-bit pixel and the
// bytes of a 24-bit one.
const uint16_t kRed = 25, kGreen = 0, kBlue = 20;

// --iterations=N: every benchmark runs exactly N iterations (for instruction
// counts under callgrind, bench/instructions.py).
int64_t fixedIterations = 0;

// The body is copied into the registered benchmark and runs only in RunSpecifiedBenchmarks, after
// the registering function has returned; a lambda passed here must therefore capture by value or
// share ownership. fixedIterations is read now, not at the run, so it has to be set before the
// first call.
void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
    auto* bench = benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); });
    // At 0 the library chooses the iteration count itself.
    if (fixedIterations > 0) bench->Iterations(fixedIterations);
}

// --- Full-screen fills ---

void RegisterFills(const Screen& screen) {
    std::string work = "Fill/" + screen.Name();
    // The same work through a large and a small window shows what window moves cost: 640x480 at 8
    // bits is 307200 bytes, which spans 5 windows of 64 KB but 75 of 4 KB.
    for (uint16_t windowKb : {64, 4}) {
        Register(work + "/gfx_w" + std::to_string(windowKb), [screen, windowKb](benchmark::State& state) {
            // Setup before the state loop is not timed.
            auto video = MakeVideo(screen, windowKb);
            for (auto _ : state) {
                GfxFillRect(0, 0, screen.width, screen.height, kRed, kGreen, kBlue);
                // Makes the compiler assume the memory is read here, so that it can't drop stores
                // that the next iteration overwrites.
                benchmark::ClobberMemory();
            }
            // The product is taken in 64 bits: at 1280x1024 and 24 bits a screen is 3932160 bytes,
            // and 32 bits would wrap at the 1093rd iteration.
            state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
        });
    }
    Register(work + "/memset", [screen](benchmark::State& state) {
        // The vector zeroes its bytes, so the pages have been touched once before timing starts.
        std::vector<uint8_t> memory(screen.Bytes());
        for (auto _ : state) {
            memset(memory.data(), 0x5A, memory.size());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
    });
    Register(work + "/SDL_FillRect", [screen](benchmark::State& state) {
        // RegisterAll passes 8, 16 and 24 bits only, so the last case stands for 24.
        Uint32 format = screen.bits == 8    ? SDL_PIXELFORMAT_INDEX8
                        : screen.bits == 16 ? SDL_PIXELFORMAT_RGB565
                                            : SDL_PIXELFORMAT_RGB24;
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, screen.width, screen.height, screen.bits, format);
        for (auto _ : state) {
            // A null rectangle fills the whole surface. The colour is a raw pixel value, so no
            // colour mapping is timed.
            SDL_FillRect(surface, nullptr, 0x00C819);
            benchmark::ClobberMemory();
        }
        SDL_FreeSurface(surface);
        state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
    });
    // pixman fills 8, 16 or 32 bits; a 24-bit screen's bytes as 32-bit pixels.
    Register(work + "/pixman_fill", [screen](benchmark::State& state) {
        int bpp = screen.bits == 24 ? 32 : screen.bits;
        std::vector<uint32_t> memory(screen.Bytes() / 4);
        // pixman counts the stride in 32-bit words, so a row must be a multiple of 4 bytes, as
        // rows 640 or 1280 pixels wide are at each depth used. At 640 pixels and 24 bits, 1920
        // bytes make a stride of 480 words and a width of 480 32-bit pixels; at 16 bits, 320 words
        // and 640 pixels.
        int strideWords = int(screen.RowBytes() / 4);
        int width = int(screen.RowBytes() * 8 / bpp);
        for (auto _ : state) {
            pixman_fill(memory.data(), strideWords, bpp, 0, 0, width, screen.height, 0x00C819);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
    });
    if (screen.bits == 24) {
        // 16 pixels repeat every 48 bytes: a plain loop of fixed-size copies.
        Register(work + "/pattern48_loop", [screen](benchmark::State& state) {
            // The 48 spare bytes leave room for a last copy that runs past the screen's end. Both
            // sizes used divide evenly (921600 / 48 = 19200), but another size might not.
            std::vector<uint8_t> memory(screen.Bytes() + 48);
            uint8_t pattern[48];
            // Bytes go in memory order blue, green, red, one pixel per step of 3.
            for (int i = 0; i < 48; i += 3) pattern[i] = kBlue, pattern[i + 1] = kGreen, pattern[i + 2] = kRed;
            for (auto _ : state) {
                for (size_t at = 0; at < screen.Bytes(); at += 48) {
                    // The constant size lets the compiler expand the copy in place instead of
                    // calling memcpy.
                    __builtin_memcpy(memory.data() + at, pattern, 48);
                }
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
        });
    }
}

// --- Block copies: one source row, repeated down the screen ---

// A sprite-like row: runs of transparent (0) and opaque bytes, 5 to 40 long.
std::vector<uint8_t> MaskedRow(uint32_t bytes) {
    std::vector<uint8_t> row(bytes);
    // The fixed seed gives the gfx routine and its peer the same row in every run, so their times
    // compare.
    uint32_t seed = 12345;
    bool opaque = true;
    for (uint32_t at = 0; at < bytes;) {
        seed = seed * 1103515245u + 12345u;
        // The run length comes from the generator's upper bits, as its low bits repeat with short
        // periods. The first seed is 3554416254; shifted it is 54236, whose remainder by 36 is 20,
        // so the row opens with 25 opaque bytes.
        uint32_t run = 5 + (seed >> 16) % 36;
        // 1 + at % 255 stays within 1 to 255, so an opaque byte is never mistaken for a
        // transparent 0. The test on at cuts the last run at the row's end.
        for (uint32_t i = 0; i < run && at < bytes; ++i, ++at) row[at] = opaque ? uint8_t(1 + at % 255) : 0;
        opaque = !opaque;
    }
    return row;
}

void RegisterBlits(const Screen& screen, bool masked) {
    std::string work = std::string(masked ? "BlitMasked/" : "Blit/") + screen.Name();
    for (uint16_t windowKb : {64, 4}) {
        Register(work + "/gfx_w" + std::to_string(windowKb), [screen, windowKb, masked](benchmark::State& state) {
            auto video = MakeVideo(screen, windowKb);
            uint16_t rowBytes = uint16_t(screen.RowBytes());
            std::vector<uint8_t> source = masked ? MaskedRow(rowBytes) : std::vector<uint8_t>(rowBytes, 0x5A);
            // Made once before the loop, so only the blits are timed.
            FarPtr far = FarAddress(source.data(), rowBytes);
            for (auto _ : state) {
                if (masked) {
                    GfxBlitMasked(far, 0, 0, 0, rowBytes, screen.height);
                } else {
                    GfxBlit(far, 0, 0, 0, rowBytes, screen.height);
                }
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
        });
    }
    Register(work + (masked ? "/byte_loop" : "/memcpy"), [screen, masked](benchmark::State& state) {
        uint32_t rowBytes = screen.RowBytes();
        std::vector<uint8_t> source = masked ? MaskedRow(rowBytes) : std::vector<uint8_t>(rowBytes, 0x5A);
        std::vector<uint8_t> memory(screen.Bytes());
        for (auto _ : state) {
            for (uint32_t row = 0; row < screen.height; ++row) {
                uint8_t* to = memory.data() + row * rowBytes;
                if (masked) {
                    for (uint32_t i = 0; i < rowBytes; ++i) {
                        // Transparency is decided per byte, not per pixel: a 0 leaves the
                        // destination byte as it was, even inside a 24-bit pixel.
                        if (source[i] != 0) to[i] = source[i];
                    }
                } else {
                    memcpy(to, source.data(), rowBytes);
                }
            }
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * screen.Bytes());
    });
}

// --- Single pixels at random places inside the first window ---

struct Point {
    uint16_t row, col;
};

// Draws random points and discards those outside the window until 4096 remain, so that the pixel
// benchmarks time stores rather than window moves. In 4 KB at 640x480 and 24 bits only rows 0 and
// 1 and columns 0 to 84 of row 2 qualify. Points may repeat.
std::vector<Point> PointsInFirstWindow(const Screen& screen, uint32_t windowBytes) {
    std::vector<Point> points;
    uint32_t seed = 777;
    while (points.size() < 4096) {
        seed = seed * 1103515245u + 12345u;
        uint16_t row = uint16_t((seed >> 8) % screen.height);
        // A shift by 20 leaves 12 bits, 0 to 4095, enough to reach each column of the widths used.
        uint16_t col = uint16_t((seed >> 20) % screen.width);
        uint32_t address = row * screen.RowBytes() + col * screen.BytesPerPixel();
        // The whole pixel must fit: with a pitch of 1920, row 34 column 85 starts at 65535 and is
        // refused for a 64 KB window, as its 3 bytes would cross the end.
        if (address + screen.BytesPerPixel() <= windowBytes) points.push_back(Point{row, col});
    }
    return points;
}

void RegisterPixels(const Screen& screen) {
    std::string work = "PutPixel/" + screen.Name();
    for (uint16_t windowKb : {64, 4}) {
        Register(work + "/gfx_w" + std::to_string(windowKb), [screen, windowKb](benchmark::State& state) {
            auto video = MakeVideo(screen, windowKb);
            std::vector<Point> points = PointsInFirstWindow(screen, windowKb * 1024u);
            for (auto _ : state) {
                for (const Point& p : points) GfxPutPixel(p.row, p.col, kRed, kGreen, kBlue);
                benchmark::ClobberMemory();
            }
            state.SetItemsProcessed(int64_t(state.iterations()) * points.size());
        });
    }
    // The pixel's bytes stored at row x pitch + column x bytes per pixel.
    Register(work + "/array_store", [screen](benchmark::State& state) {
        // The points come from the first 64 KB, so they match those of gfx_w64; gfx_w4 draws its
        // own. Each point's last byte lies inside the buffer below.
        std::vector<Point> points = PointsInFirstWindow(screen, 65536);
        std::vector<uint8_t> memory(65536);
        uint32_t pitch = screen.RowBytes(), step = screen.BytesPerPixel();
        for (auto _ : state) {
            for (const Point& p : points) {
                uint8_t* at = memory.data() + p.row * pitch + p.col * step;
                if (step == 3) {
                    at[0] = kBlue, at[1] = kGreen, at[2] = kRed;
                } else {
                    // 25 << 11 | 0 << 5 | 20 is 0xC814.
                    uint16_t word = uint16_t(kRed << 11 | kGreen << 5 | kBlue);
                    __builtin_memcpy(at, &word, 2);
                }
            }
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * points.size());
    });
}

// --- Lines: the 640-pixel diagonal; items are pixels ---

void RegisterLines(const Screen& screen) {
    for (uint16_t windowKb : {64, 4}) {
        Register("Line/" + screen.Name() + "/gfx_w" + std::to_string(windowKb),
                 [screen, windowKb](benchmark::State& state) {
                     auto video = MakeVideo(screen, windowKb);
                     for (auto _ : state) {
                         // Ends at row 479, column 639, the last pixel of a 640x480 screen; a
                         // smaller screen could not hold it. Columns are the longer axis, hence
                         // 640 items per line.
                         GfxLine(0, 0, 479, 639, 10, 50, 10);
                         benchmark::ClobberMemory();
                     }
                     state.SetItemsProcessed(int64_t(state.iterations()) * 640);
                 });
    }
}

// --- PNG snapshots: the three stage images of a mode, written to /dev/null ---

// The peer: libpng with its default filters and compression.
bool WritePngDefaults(const char* path, const RgbImage& image) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the calls that
    // write. The branch frees both structures and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed RGB, width x 3 bytes each; the cast makes the offset a size_t product.
    for (int y = 0; y < image.height; ++y) png_write_row(png, &image.rgb[size_t(y) * image.width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a late write error also returns false.
    return std::fclose(file) == 0;
}

// dir: stage-1.png to stage-3.png of one mode (dctest --reference MODE --out dir).
void RegisterSnapshots(const std::string& dir, const std::string& mode) {
    // Both benchmarks share these images, which live on after this function returns.
    auto images = std::make_shared<std::vector<RgbImage>>();
    for (int stage = 1; stage <= 3; ++stage) {
        RgbImage image;
        std::string error;
        // One unreadable image leaves both snapshot benchmarks out, while the others still run.
        if (!ReadPng(dir + "/stage-" + std::to_string(stage) + ".png", image, error)) {
            std::fprintf(stderr, "gfx_bench: %s\n", error.c_str());
            return;
        }
        images->push_back(image);
    }
    Register("Snapshots/" + mode + "/WritePng", [images](benchmark::State& state) {
        for (auto _ : state) {
            for (const RgbImage& image : *images) WritePng("/dev/null", image);
        }
    });
    Register("Snapshots/" + mode + "/libpng_defaults", [images](benchmark::State& state) {
        for (auto _ : state) {
            for (const RgbImage& image : *images) WritePngDefaults("/dev/null", image);
        }
    });
}

// --- Window moves: window A between two windows, through the virtual BIOS ---

void RegisterMoves() {
    Register("WindowMove/8bit/1280x1024/gfx_w4", [](benchmark::State& state) {
        auto video = MakeVideo(Screen{1280, 1024, 8}, 4);
        for (auto _ : state) {
            // i & 1 goes 1, 0, 1 and so on, ending at 0 for 1000, so each call asks for the other
            // window, even across iterations.
            for (uint16_t i = 1; i <= 1000; ++i) GfxSetWindow(i & 1);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    });
}

// Fills run at three depths and two sizes. The rest stay at 640x480 in 16 and 24 bits, which the
// line's end point and the 2- or 3-byte pixel stores rely on.
void RegisterAll() {
    for (uint8_t bits : {8, 16, 24}) {
        for (Screen screen : {Screen{640, 480, bits}, Screen{1280, 1024, bits}}) RegisterFills(screen);
    }
    for (uint8_t bits : {16, 24}) {
        Screen screen{640, 480, bits};
        RegisterBlits(screen, false);
        RegisterBlits(screen, true);
        RegisterPixels(screen);
        RegisterLines(screen);
    }
    RegisterMoves();
}

}  // namespace

// The value of --NAME=VALUE in argv, removed from it; empty where not given.
std::string TakeFlag(int& argc, char** argv, const std::string& name) {
    const std::string flag = "--" + name + "=";
    std::string value;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (arg.rfind(flag, 0) != 0) continue;
        value = arg.substr(flag.size());
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        // The next argument has moved into slot i and must be looked at too. A flag given twice is
        // removed both times, and the last value wins.
        --i;
    }
    return value;
}

int main(int argc, char** argv) {
    // Taken before RegisterAll, since Register reads the count, and before the library sees argv,
    // since it would reject an unknown flag.
    std::string iterations = TakeFlag(argc, argv, "iterations");
    if (!iterations.empty()) {
        char* end = nullptr;
        fixedIterations = std::strtoll(iterations.c_str(), &end, 10);
        // A leftover character refuses "10x" and "abc"; the second test refuses 0 and negative
        // counts.
        if (*end != 0 || fixedIterations <= 0) {
            std::fprintf(stderr, "gfx_bench: --iterations takes a count above 0, not %s\n", iterations.c_str());
            return 2;
        }
    }
    RegisterAll();
    // --stage_images=DIR (named MODE/ at its end, e.g. out/11Bh): the snapshot
    // benchmarks on those images.
    std::string dir = TakeFlag(argc, argv, "stage_images");
    if (!dir.empty()) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // "out/11Bh/" has lost its slash by now and gives the mode "11Bh". Without a slash, npos +
        // 1 is 0 and the whole name is taken.
        RegisterSnapshots(dir, dir.substr(dir.find_last_of('/') + 1));
    }
    // Removes the library's own flags from argv; whatever is left ends the program with status 1
    // before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
