// query-mode: after SetMode, Mode->Mode is the mode set and Mode->Info says
// what QueryMode said of it, field by field.
#include "gop_mode.h"

namespace {

void Compare(Finding& f, const char* field, uint32_t current, uint32_t queried) {
    if (current == queried) return;
    Line what;
    f.Fail(what.Add("Mode->").Add(field).Add(" ").Decimal(current).Add(", QueryMode ").Decimal(queried));
}

}  // namespace

void CheckQueryMode(GopMode& checked, Finding& f) {
    const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& m = *checked.gop->Mode;
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& a = checked.info;
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& q = checked.queried;
    Compare(f, "Mode", m.Mode, checked.number);
    Compare(f, "Info->Version", a.Version, q.Version);
    Compare(f, "Info->HorizontalResolution", a.HorizontalResolution, q.HorizontalResolution);
    Compare(f, "Info->VerticalResolution", a.VerticalResolution, q.VerticalResolution);
    Compare(f, "Info->PixelFormat", a.PixelFormat, q.PixelFormat);
    Compare(f, "Info->PixelsPerScanLine", a.PixelsPerScanLine, q.PixelsPerScanLine);
    if (a.PixelFormat == PixelBitMask && q.PixelFormat == PixelBitMask) {
        Compare(f, "Info->PixelInformation.RedMask", a.PixelInformation.RedMask, q.PixelInformation.RedMask);
        Compare(f, "Info->PixelInformation.GreenMask", a.PixelInformation.GreenMask, q.PixelInformation.GreenMask);
        Compare(f, "Info->PixelInformation.BlueMask", a.PixelInformation.BlueMask, q.PixelInformation.BlueMask);
        Compare(f, "Info->PixelInformation.ReservedMask", a.PixelInformation.ReservedMask,
                q.PixelInformation.ReservedMask);
    }
    if (f.verdict == Verdict::kPass) {
        Line what;
        f.Note(what.Add(FormatName(a.PixelFormat)).Add(", PixelsPerScanLine ").Decimal(a.PixelsPerScanLine));
    }
}
