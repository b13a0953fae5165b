// gnu-efi's C headers for C++: C linkage, and CHAR16 text from u"" literals.
#pragma once
#include <stdint.h>

extern "C" {
#include <efi.h>
#include <efilib.h>
}

// gnu-efi's CHAR16 is a UINT16; a u"" literal is char16_t of the same size.
inline CHAR16* Text16(const char16_t* text) {
    return reinterpret_cast<CHAR16*>(const_cast<char16_t*>(text));
}

extern EFI_SYSTEM_TABLE* uefiSystem;
inline EFI_BOOT_SERVICES* Boot() { return uefiSystem->BootServices; }
