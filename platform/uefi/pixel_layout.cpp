#include "pixel_layout.h"

namespace {

int HighestBit(uint32_t mask) {
    int bit = -1;
    for (int i = 0; i < 32; ++i) {
        if (mask & (1u << i)) bit = i;
    }
    return bit;
}

// The byte a mask fills whole, or -1.
int WholeByte(uint32_t mask) {
    for (int byte = 0; byte < 4; ++byte) {
        if (mask == 0xFFu << (8 * byte)) return byte;
    }
    return -1;
}

}  // namespace

const char* FormatName(EFI_GRAPHICS_PIXEL_FORMAT format) {
    switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor: return "RGBX8";
    case PixelBlueGreenRedReserved8BitPerColor: return "BGRX8";
    case PixelBitMask: return "BitMask";
    case PixelBltOnly: return "BltOnly";
    default: return "unknown";
    }
}

bool LayoutOf(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, PixelLayout& layout, bool& wholeBytes,
              Line& why) {
    layout = PixelLayout{};
    wholeBytes = true;
    switch (info.PixelFormat) {
    case PixelRedGreenBlueReserved8BitPerColor:
        layout.component[0] = 2, layout.component[2] = 0;
        return true;
    case PixelBlueGreenRedReserved8BitPerColor:
        return true;
    case PixelBltOnly:
        why.Add("BltOnly: no frame buffer");
        return false;
    case PixelBitMask:
        break;
    default:
        why.Add("PixelFormat ").Decimal(uint32_t(info.PixelFormat)).Add(" is none of the four");
        return false;
    }
    const EFI_PIXEL_BITMASK& m = info.PixelInformation;
    const char* const names[4] = {"RedMask", "GreenMask", "BlueMask", "ReservedMask"};
    const uint32_t masks[4] = {m.RedMask, m.GreenMask, m.BlueMask, m.ReservedMask};
    for (int i = 0; i < 3; ++i) {
        if (masks[i] == 0) {
            why.Add("PixelInformation: ").Add(names[i]).Add(" is 0");
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (masks[i] & masks[j]) {
                why.Add("PixelInformation: ").Add(names[i]).Add(" ").Hex(masks[i], 8).Add(" and ").Add(names[j])
                    .Add(" ").Hex(masks[j], 8).Add(" overlap");
                return false;
            }
        }
    }
    int top = HighestBit(masks[0] | masks[1] | masks[2] | masks[3]);
    layout.depth = uint8_t(top + 1);
    layout.pixelBytes = uint8_t((top + 8) / 8);
    if (layout.pixelBytes < 3) {
        wholeBytes = false;
        return true;
    }
    // The module's bytes run blue, green, red.
    const int order[3] = {2, 1, 0};
    for (int c = 0; c < 3; ++c) {
        int byte = WholeByte(masks[order[c]]);
        if (byte < 0) wholeBytes = false;
        layout.component[c] = uint8_t(byte < 0 ? 0 : byte);
    }
    return true;
}
