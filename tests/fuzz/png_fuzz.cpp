// ReadPng on any bytes: it fails or gives a picture within the size limit
// whose samples fill it exactly.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "tools/png_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    RgbImage image;
    std::string error;
    bool ok = ReadPngStream(file, "fuzz", image, error);
    fclose(file);
    if (!ok) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    if (image.width < 1 || image.height < 1 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
        __builtin_trap();
    }
    if (image.rgb.size() != size_t(image.width) * image.height * 3) __builtin_trap();
    return 0;
}
