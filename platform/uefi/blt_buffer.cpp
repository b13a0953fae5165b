#include "blt_buffer.h"

EFI_GRAPHICS_OUTPUT_BLT_PIXEL* NewBltBuffer(uint32_t width, uint32_t height) {
    VOID* buffer = nullptr;
    UINTN bytes = UINTN(width) * height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    if (Boot()->AllocatePool(EfiLoaderData, bytes, &buffer) != EFI_SUCCESS) return nullptr;
    Boot()->SetMem(buffer, bytes, 0);
    return static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(buffer);
}

void FreeBltBuffer(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer) {
    if (buffer) Boot()->FreePool(buffer);
}

EFI_STATUS ReadScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, uint32_t width,
                      uint32_t height) {
    return gop->Blt(gop, buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, width, height, 0);
}

Line& AddStatus(Line& line, EFI_STATUS status) {
    const EFI_STATUS kError = EFI_STATUS(1) << (sizeof(EFI_STATUS) * 8 - 1);
    if (status & kError) return line.Add("error ").Decimal(uint32_t(status & ~kError));
    return line.Add(status ? "warning " : "status ").Decimal(uint32_t(status));
}
