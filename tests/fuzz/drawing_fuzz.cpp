// Random mode information and random drawing through the virtual BIOS. The
// checked window stores stop the run at a store outside window A as the mode
// information reports it; a mode the module does not serve gets no store and
// no window move. At the end it prints how often each store primitive was
// called ("window stores: ..."), so that a short run shows it reached them all.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../gfx/gfx.h"
#include "virtual_pc/adapter.h"
#include "virtual_pc/bios.h"
#include "window_access.h"

ReportedWindow reportedWindow;
uint64_t storeCalls[kPrimitives];

namespace {

void PrintStoreCalls() {
    static const char* const kNames[kPrimitives] = {"Store8", "StorePixel", "FillWord",
                                                    "Fill3",  "Copy",       "CopyMasked"};
    std::fputs("window stores:", stderr);
    for (int i = 0; i < kPrimitives; ++i) {
        std::fprintf(stderr, "%s %s %llu", i ? "," : "", kNames[i], (unsigned long long)storeCalls[i]);
    }
    std::fputc('\n', stderr);
}

uint16_t WindowSize(FuzzedDataProvider& in) {
    static const uint16_t kSizes[] = {0, 1, 2, 4, 8, 16, 32, 64, 3, 24, 128, 0xFFFF};
    return in.ConsumeBool() ? in.PickValueInArray(kSizes) : in.ConsumeIntegral<uint16_t>();
}

VideoMode RandomMode(FuzzedDataProvider& in) {
    // The module packs a pixel into 1 byte (8 bits), 3 (24) or 2 (any other
    // depth); below 15 bits other than 8 a pixel is narrower than its 2 bytes,
    // a depth it has no drawing for.
    static const uint8_t kDepths[] = {8, 15, 16, 24, 32};
    uint8_t bits = in.ConsumeBool() ? in.PickValueInArray(kDepths) : in.ConsumeIntegral<uint8_t>();
    if (bits < 15 && bits != 8) bits = uint8_t(bits + 15);
    VideoMode mode = MakeMode(0x111, in.ConsumeIntegralInRange<uint16_t>(1, 1280),
                              in.ConsumeIntegralInRange<uint16_t>(1, 1024), bits,
                              in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint16_t>());
    mode.windowKb = WindowSize(in), mode.hasWindowKb = true;
    mode.granularityKb = WindowSize(in), mode.hasGranularityKb = true;
    mode.segment = in.ConsumeBool() ? 0xA000 : in.ConsumeIntegral<uint16_t>();
    mode.winAAttributes = in.ConsumeBool() ? 0x07 : in.ConsumeIntegral<uint8_t>();
    return mode;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(PrintStoreCalls);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    VideoMode mode = RandomMode(in);
    AdapterGeometry geometry;
    geometry.memoryKb = 64u * in.ConsumeIntegralInRange<uint32_t>(1, 16);
    ModeTable table;
    table.modes.push_back(mode);
    Adapter adapter(table, geometry);
    Bios bios(adapter, nullptr);
    InstallBios(&bios);
    gfxState = GfxState{};
    if (in.ConsumeBool()) gfxState.curWindow = in.ConsumeIntegral<uint16_t>();  // left by an earlier mode

    ModeInfoBlock info;
    adapter.FillModeInfo(mode, info);
    reportedWindow = ReportedWindow{info.WinASegment, uint32_t(info.WinSize) * 1024, true, 0};
    GfxSetMode(in.ConsumeBool() ? 0x111 : in.ConsumeIntegral<uint16_t>());
    bool served = GfxModeServed();
    // DRAWING_FUZZ_VERBOSE=1 ./drawing_fuzz CRASH tells what a replay draws in.
    static const bool verbose = std::getenv("DRAWING_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "%ux%u %u bits, %u bytes/line, window %u KB gran %u KB seg %04X attr %02X, %u KB, served %d\n",
                     mode.width, mode.height, mode.bitsPerPixel, info.BytesPerScanLine, info.WinSize,
                     info.WinGranularity, info.WinASegment, info.WinAAttributes, geometry.memoryKb, served);
    }
    reportedWindow.storesAllowed = served;
    adapter.windowMoves = 0;

    const GfxState& s = gfxState;
    uint16_t pixelBytes = s.bytesPerPixel ? s.bytesPerPixel : 1;
    uint16_t rowPixels = uint16_t(s.bytesPerLine / pixelBytes);
    std::vector<uint8_t> source(4096);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7);
    FarPtr far = FarAddress(source.data(), uint16_t(source.size()));

    for (int op = 0; op < 32 && in.remaining_bytes() > 0; ++op) {
        uint16_t row = in.ConsumeIntegral<uint16_t>(), col = in.ConsumeIntegral<uint16_t>();
        uint16_t r = in.ConsumeIntegral<uint16_t>(), g = in.ConsumeIntegral<uint16_t>(),
                 b = in.ConsumeIntegral<uint16_t>();
        // The sizes keep what the routines ask of their callers, and a run short.
        int kind = in.ConsumeIntegralInRange<int>(0, 6);
        if (verbose) std::fprintf(stderr, "op %d at row %u col %u\n", kind, row, col);
        switch (kind) {
            case 0: GfxPutPixel(row, col, r, g, b); break;
            case 1: GfxPutPixel8(row, col, r); break;
            case 2:
                GfxFillRect(row, col, in.ConsumeIntegralInRange<uint16_t>(0, rowPixels),
                            in.ConsumeIntegralInRange<uint16_t>(0, 64), r, g, b);
                break;
            case 3:
                GfxSpan8(row, col, uint16_t(col + in.ConsumeIntegralInRange<uint16_t>(0, s.bytesPerLine)), r);
                break;
            case 4: {
                uint16_t row1 = uint16_t(row + in.ConsumeIntegralInRange<int>(-2048, 2048));
                uint16_t col1 = uint16_t(col + in.ConsumeIntegralInRange<int>(-2048, 2048));
                if (in.ConsumeBool()) {
                    GfxLine(row, col, row1, col1, r, g, b);
                } else {
                    GfxLineOnScreen(row, col, row1, col1, mode.height, mode.width, r, g, b);
                }
                break;
            }
            default: {
                uint16_t pitch = in.ConsumeIntegralInRange<uint16_t>(1, 1024);
                uint16_t height = in.ConsumeIntegralInRange<uint16_t>(0, uint16_t(4096 / pitch));
                uint16_t most = pitch < s.bytesPerLine ? pitch : s.bytesPerLine;
                uint16_t width = in.ConsumeIntegralInRange<uint16_t>(0, most);
                (in.ConsumeBool() ? GfxBlit : GfxBlitMasked)(far, pitch, row, col, width, height);
                break;
            }
        }
    }
    if (!served && (adapter.windowMoves != 0 || reportedWindow.stores != 0)) __builtin_trap();
    if (!adapter.GuardsIntact()) __builtin_trap();
    InstallBios(nullptr);
    return 0;
}
