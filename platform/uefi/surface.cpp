#include "surface.h"

#include "../../check/crc32.h"
#include "../../gfx/internal.h"
#include "../../patterns/patterns.h"
#include "../../patterns/mode_info.h"
#include "gop_golden.h"
#include "window_access.h"

UefiSurface uefiSurface;

namespace {

void (*stageHook)(uint8_t, void*);
void* stageContext;
uint8_t stagesDrawn;

// One row's bytes for the CRC: the widest row the module can draw.
uint8_t row[65535];

// A 64 KB window over the 24-bit page of the surface, as GfxSetMode would
// set one for a banked mode with that window.
void LoadModule(const Surface& s) {
    GfxState& g = gfxState;
    g = GfxState{};
    g.winSizeKb = 64;
    g.granularity = 64;
    g.winShift = 0;
    g.winMask = 0xFFFF;
    g.bankMask = 0;
    g.winSegment = 0xA000;
    g.bytesPerLine = uint16_t(s.pitch * 3);
    g.bytesPerPixel = 3;
    g.bitsPerPixel = 24;
    gfxSteps.addressShift = 16;
    gfxSteps.lastWholeOffset = 0xFFFF - 2;
    gfxSteps.positionShift = 0;
    gfxModeServed = true;
    uefiSurface.base = s.base;
    uefiSurface.limit = s.bytes;
    uefiSurface.pixelBytes = s.layout.pixelBytes;
    for (int c = 0; c < 3; ++c) uefiSurface.component[c] = s.layout.component[c];
    uefiSurface.window = 0;
    g.curWindow = 0;

    modeInfo = ModeInfoBlock{};
    modeInfo.XResolution = uint16_t(s.width);
    modeInfo.YResolution = uint16_t(s.height);
    modeInfo.BitsPerPixel = 24;
}

}  // namespace

void EndStage() {
    if (stageHook) stageHook(stagesDrawn, stageContext);
    ++stagesDrawn;
}

bool DrawStages(const Surface& surface, void (*endStage)(uint8_t, void*), void* context) {
    if (surface.pitch * 3 > 0xFFFF || surface.width > surface.pitch || surface.height > 0x7FFF) return false;
    LoadModule(surface);
    stageHook = endStage;
    stageContext = context;
    stagesDrawn = 0;
    RunDepthSequence(kGopStageModeNumber);
    stageHook = nullptr;
    uefiSurface.base = nullptr;
    return true;
}

uint32_t SurfaceCrc(const Surface& s) {
    uint32_t crc = 0;
    const uint8_t* c = s.layout.component;
    for (uint32_t y = 0; y < s.height; ++y) {
        const volatile uint8_t* pixel = s.base + uint64_t(y) * s.pitch * s.layout.pixelBytes;
        for (uint32_t x = 0; x < s.width; ++x, pixel += s.layout.pixelBytes) {
            row[3 * x] = pixel[c[0]];
            row[3 * x + 1] = pixel[c[1]];
            row[3 * x + 2] = pixel[c[2]];
        }
        crc = Crc32Masked(crc, row, 3 * s.width, 0xFFFF);
    }
    return crc;
}

uint32_t SurfacePixel(const Surface& s, uint32_t x, uint32_t y) {
    const volatile uint8_t* pixel = s.base + (uint64_t(y) * s.pitch + x) * s.layout.pixelBytes;
    const uint8_t* c = s.layout.component;
    return uint32_t(pixel[c[2]]) << 16 | uint32_t(pixel[c[1]]) << 8 | pixel[c[0]];
}

Surface BltSurface(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, uint32_t width, uint32_t height) {
    Surface s;
    s.base = reinterpret_cast<uint8_t*>(pixels);
    s.bytes = uint64_t(width) * height * sizeof *pixels;
    s.layout = BltLayout();
    s.pitch = width;
    s.width = width;
    s.height = height;
    return s;
}

const GopGolden* FindGopGolden(uint32_t width, uint32_t height) {
    for (uint16_t i = 0; i < kGopGoldenCount; ++i) {
        if (kGopGolden[i].width == width && kGopGolden[i].height == height) return &kGopGolden[i];
    }
    return nullptr;
}
