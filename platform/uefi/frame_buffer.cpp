// frame-buffer: FrameBufferBase is there and FrameBufferSize holds
// PixelsPerScanLine x height pixels; PixelsPerScanLine is not below the
// width. Where one of them lies, nothing is written through the frame buffer.
#include "gop_mode.h"

// Each failing branch falls through to the end, which clears frameBuffer and keeps the finding's
// text as the reason. CheckFrameBufferStages reads both, so this check has to run before it.
void CheckFrameBuffer(GopMode& checked, Finding& f) {
    if (checked.info.PixelFormat == PixelBltOnly) {
        f.Skip("BltOnly: no frame buffer");
        return;
    }
    if (!checked.frameBuffer) {  // no bytes a pixel to size it by
        f.Skip(checked.noFrameBuffer.Text());
        return;
    }
    const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& m = *checked.gop->Mode;
    Line what;
    uint64_t pixelBytes = checked.layout.pixelBytes;
    // The cast comes first, so the product is formed in 64 bits. 1024 pixels a line x 768 lines x
    // 4 bytes need 3145728 bytes, and a FrameBufferSize of exactly that passes.
    uint64_t needed = uint64_t(checked.info.PixelsPerScanLine) * checked.info.VerticalResolution * pixelBytes;
    if (checked.info.PixelsPerScanLine < checked.info.HorizontalResolution) {
        f.Fail(what.Add("PixelsPerScanLine ").Decimal(checked.info.PixelsPerScanLine).Add(" below HorizontalResolution ")
                   .Decimal(checked.info.HorizontalResolution));
    } else if (m.FrameBufferSize == 0) {
        f.Fail("FrameBufferSize 0");
    } else if (m.FrameBufferBase == 0) {
        f.Fail("FrameBufferBase 0");
    } else if (m.FrameBufferSize < needed) {
        f.Fail(what.Add("FrameBufferSize ").Decimal(uint32_t(m.FrameBufferSize)).Add(" below PixelsPerScanLine x ")
                   .Decimal(checked.info.VerticalResolution).Add(" x ").Decimal(uint32_t(pixelBytes)).Add(" = ")
                   .Decimal(uint32_t(needed)));
    } else if (sizeof(UINTN) == 4 && m.FrameBufferBase + m.FrameBufferSize > 0x100000000ull) {
        // A 32-bit image can't form a pointer past 4 GB. A buffer that ends exactly at 100000000h
        // still passes.
        f.Fail("FrameBufferBase + FrameBufferSize past 4 GB");
    } else {
        what.Add("at ");
        // The upper half is printed only when it isn't zero, ahead of the lower half's eight
        // digits: base 4000000000h gives 40 and then 00000000.
        if (m.FrameBufferBase >> 32) what.Hex(uint32_t(m.FrameBufferBase >> 32), 1);
        f.Note(what.Hex(uint32_t(m.FrameBufferBase), 8).Add("h, ").Decimal(uint32_t(m.FrameBufferSize / 1024))
                   .Add(" KB"));
        return;
    }
    if (checked.frameBuffer) {
        checked.frameBuffer = false;
        checked.noFrameBuffer.Add("nothing written through the frame buffer: ").Add(f.detail.Text());
    }
}
