// pixel-format: the format is one of the four, and a BitMask's masks are
// there, apart from each other and within 32 bits. The frame buffer is not
// written where they lie.
#include "gop_mode.h"

void CheckPixelFormat(GopMode& checked, Finding& f) {
    Line why;
    bool known = LayoutOf(checked.info, checked.layout, checked.wholeBytes, why);
    if (!known && checked.info.PixelFormat == PixelBltOnly) {
        checked.frameBuffer = false;
        checked.noFrameBuffer.Add("BltOnly: Blt only");
        f.Note("BltOnly: no frame buffer, checked through Blt alone");
        return;
    }
    if (!known) {
        checked.frameBuffer = false;
        checked.noFrameBuffer.Add("nothing written through the frame buffer: ").Add(why.Text());
        f.Fail(why);
        return;
    }
    Line what;
    what.Add(FormatName(checked.info.PixelFormat)).Add(", ").Decimal(checked.layout.pixelBytes).Add(" bytes a pixel");
    if (checked.info.PixelFormat == PixelBitMask) {
        const EFI_PIXEL_BITMASK& m = checked.info.PixelInformation;
        what.Add(", masks ").Hex(m.RedMask, 8).Add(" ").Hex(m.GreenMask, 8).Add(" ").Hex(m.BlueMask, 8).Add(" ")
            .Hex(m.ReservedMask, 8);
    }
    if (!checked.wholeBytes) {
        what.Add(": a component narrower than a byte");
        checked.frameBuffer = false;
        checked.noFrameBuffer.Add("the 24-bit stages need a byte a component");
    }
    f.Note(what);
}
