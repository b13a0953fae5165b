// Block copies from ordinary memory into the frame buffer. Bytes, not pixels:
// bitsPerPixel is never looked at.
#include "../platform/window.h"
#include "internal.h"

// The rows of a block, each walked window by window. copyPart(offset, source,
// count) moves count bytes of one window; the source offset wraps inside its
// segment.
template <typename CopyPart>
static void CopyRows(FarPtr source, uint16_t sourcePitch, uint16_t row, uint16_t col,
                     uint16_t width, uint16_t height, CopyPart copyPart) {
    if (!gfxModeServed || int16_t(width) <= 0 || int16_t(height) <= 0) return;
    WindowPos pos = GfxAddress(row, col);
    uint16_t rowSkip = uint16_t(gfxState.bytesPerLine - width);  // needs width <= bytesPerLine
    uint16_t sourceSkip = uint16_t(sourcePitch - width);         // wraps: a pitch below width overlaps
    for (uint16_t rowsLeft = height;;) {
        GfxWalkRun(pos, uint16_t(width - 1), true, [&](uint16_t offset, uint32_t count) {
            copyPart(offset, source, count);
            source.offset = uint16_t(source.offset + count);
        });
        if (--rowsLeft == 0) return;
        source.offset = uint16_t(source.offset + sourceSkip);
        GfxStepForward(pos, rowSkip);
    }
}

void GfxBlit(FarPtr source, uint16_t sourcePitch, uint16_t row, uint16_t col,
             uint16_t width, uint16_t height) {
    uint16_t segment = gfxState.winSegment;
    CopyRows(source, sourcePitch, row, col, width, height,
             [segment](uint16_t offset, FarPtr from, uint32_t count) {
                 WindowCopy(segment, offset, from, count);
             });
}

void GfxBlitMasked(FarPtr source, uint16_t sourcePitch, uint16_t row, uint16_t col,
                   uint16_t width, uint16_t height) {
    uint16_t segment = gfxState.winSegment;
    CopyRows(source, sourcePitch, row, col, width, height,
             [segment](uint16_t offset, FarPtr from, uint32_t count) {
                 WindowCopyMasked(segment, offset, from, count);
             });
}
