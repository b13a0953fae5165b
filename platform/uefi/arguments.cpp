#include "arguments.h"

namespace {

const uint32_t kMaxFileBytes = 1024;

// The image's path with .ARG for its extension, or false.
bool ArgumentPath(EFI_DEVICE_PATH* path, CHAR16* out, uint32_t room) {
    for (; path && !IsDevicePathEnd(path); path = NextDevicePathNode(path)) {
        if (DevicePathType(path) != MEDIA_DEVICE_PATH || DevicePathSubType(path) != MEDIA_FILEPATH_DP) continue;
        const CHAR16* name = reinterpret_cast<FILEPATH_DEVICE_PATH*>(path)->PathName;
        uint32_t length = 0, dot = 0;
        for (; name[length] && length + 5 < room; ++length) {
            out[length] = name[length];
            if (name[length] == '.') dot = length;
            if (name[length] == '\\') dot = 0;
        }
        if (dot == 0) dot = length;
        const char16_t ext[] = u".ARG";
        for (uint32_t i = 0; i < 5; ++i) out[dot + i] = CHAR16(ext[i]);
        return true;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The length of the word at text[i], up to a space or the end.
uint32_t WordLength(const char* text, uint32_t length, uint32_t i) {
    uint32_t n = 0;
    while (i + n < length && !Space(text[i + n])) ++n;
    return n;
}

// Whether the n characters of word are name (upper case), in any case.
bool IsWord(const char* word, uint32_t n, const char* name) {
    uint32_t k = 0;
    for (; k < n && name[k]; ++k) {
        if ((word[k] & ~0x20) != name[k]) return false;
    }
    return k == n && name[k] == '\0';
}

bool Parse(const char* text, uint32_t length, Arguments& arguments, Line& why) {
    for (uint32_t i = 0; i < length;) {
        if (Space(text[i])) {
            ++i;
            continue;
        }
        uint32_t n = WordLength(text, length, i);
        const char* word = text + i;
        i += n;
        if (IsWord(word, n, "HOLD")) {
            arguments.hold = true;
            continue;
        }
        if (IsWord(word, n, "LIST")) {
            arguments.list = true;
            continue;
        }
        uint32_t value = 0, digits = 0;
        for (; digits < n && HexDigit(word[digits]) >= 0; ++digits) value = value * 16 + uint32_t(HexDigit(word[digits]));
        bool suffix = digits + 1 == n && (word[digits] == 'h' || word[digits] == 'H');
        if (digits == 0 || digits > 4 || (digits != n && !suffix)) {
            why.Add("not a GOP mode number in hexadecimal, HOLD or LIST at byte ").Decimal(uint32_t(word - text));
            return false;
        }
        for (uint16_t k = 0; k < arguments.modeCount; ++k) {
            if (arguments.modes[k] == value) {
                why.Add("mode ").Hex(value, kModeDigits).Add("h given twice");
                return false;
            }
        }
        if (arguments.modeCount == Arguments::kMaxModes) {
            why.Add("more than ").Decimal(Arguments::kMaxModes).Add(" modes");
            return false;
        }
        arguments.modes[arguments.modeCount++] = value;
    }
    return true;
}

}  // namespace

bool ReadArguments(EFI_HANDLE image, Arguments& arguments, Line& why) {
    EFI_GUID loadedGuid = LOADED_IMAGE_PROTOCOL, fsGuid = SIMPLE_FILE_SYSTEM_PROTOCOL;
    VOID* found = nullptr;
    if (Boot()->HandleProtocol(image, &loadedGuid, &found) != EFI_SUCCESS) return true;
    EFI_LOADED_IMAGE* loaded = static_cast<EFI_LOADED_IMAGE*>(found);
    CHAR16 path[260];
    if (!ArgumentPath(loaded->FilePath, path, 260)) return true;
    if (Boot()->HandleProtocol(loaded->DeviceHandle, &fsGuid, &found) != EFI_SUCCESS) return true;
    EFI_FILE_IO_INTERFACE* fs = static_cast<EFI_FILE_IO_INTERFACE*>(found);
    EFI_FILE_HANDLE root = nullptr, file = nullptr;
    if (fs->OpenVolume(fs, &root) != EFI_SUCCESS) return true;
    if (root->Open(root, &file, path, EFI_FILE_MODE_READ, 0) != EFI_SUCCESS) {
        root->Close(root);
        return true;  // no file: every mode
    }
    char text[kMaxFileBytes + 1];
    UINTN size = sizeof text;
    EFI_STATUS status = file->Read(file, &size, text);
    file->Close(file);
    root->Close(root);
    if (status != EFI_SUCCESS) {
        why.Add("the .ARG file cannot be read");
        return false;
    }
    if (size > kMaxFileBytes) {
        why.Add("the .ARG file is longer than ").Decimal(kMaxFileBytes).Add(" bytes");
        return false;
    }
    return Parse(text, uint32_t(size), arguments, why);
}
