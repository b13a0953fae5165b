// HANGMODE.EFI, a test fixture: makes the firmware's own GOP hang as a
// broken driver would (SetMode of mode 1 spins at the caller's TPL, every
// other mode goes through), then starts \EFI\BOOT\GOPCHECK.EFI from the
// same volume, which must bound that SetMode and end with its END line.
#include <stdint.h>

extern "C" {
#include <efi.h>
#include <efilib.h>
}

namespace {

EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE firmwareSetMode;

EFI_STATUS EFIAPI HangingSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, UINT32 mode) {
    if (mode == 1) {
        for (;;) __asm__ volatile("pause");
    }
    return firmwareSetMode(gop, mode);
}

// The first GOP with a device path (the device's, not the console splitter's).
EFI_GRAPHICS_OUTPUT_PROTOCOL* DeviceGop() {
    EFI_GUID gopGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, pathGuid = DEVICE_PATH_PROTOCOL;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (BS->LocateHandleBuffer(ByProtocol, &gopGuid, nullptr, &count, &handles) != EFI_SUCCESS) return nullptr;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* found = nullptr;
    for (UINTN i = 0; i < count && !found; ++i) {
        VOID* path = nullptr;
        VOID* gop = nullptr;
        if (BS->HandleProtocol(handles[i], &pathGuid, &path) == EFI_SUCCESS &&
            BS->HandleProtocol(handles[i], &gopGuid, &gop) == EFI_SUCCESS) {
            found = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(gop);
        }
    }
    BS->FreePool(handles);
    return found;
}

}  // namespace

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
    InitializeLib(image, system);
    EFI_GRAPHICS_OUTPUT_PROTOCOL* gop = DeviceGop();
    EFI_GUID loadedGuid = LOADED_IMAGE_PROTOCOL;
    VOID* loaded = nullptr;
    if (gop == nullptr || BS->HandleProtocol(image, &loadedGuid, &loaded) != EFI_SUCCESS) return EFI_NOT_FOUND;
    firmwareSetMode = gop->SetMode;
    gop->SetMode = HangingSetMode;
    static const char16_t kPath[] = u"\\EFI\\BOOT\\GOPCHECK.EFI";
    EFI_DEVICE_PATH* path = FileDevicePath(static_cast<EFI_LOADED_IMAGE*>(loaded)->DeviceHandle,
                                           reinterpret_cast<CHAR16*>(const_cast<char16_t*>(kPath)));
    EFI_HANDLE child = nullptr;
    EFI_STATUS status = BS->LoadImage(FALSE, image, path, nullptr, 0, &child);
    if (status == EFI_SUCCESS) status = BS->StartImage(child, nullptr, nullptr);
    gop->SetMode = firmwareSetMode;
    return status;
}
