#include "screen.h"

#include <png.h>

#include <cstdio>
#include <memory>

bool RenderScreen(const Adapter& adapter, RgbImage& image) {
    const VideoMode* mode = adapter.CurrentMode();
    if (mode == nullptr) return false;
    image.width = mode->width;
    image.height = mode->height;
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);

    uint32_t bytesPerLine = adapter.BytesPerLine(*mode);
    uint32_t bits = mode->bitsPerPixel;
    uint32_t bytesPerPixel = (bits == 15 ? 16 : bits) / 8;
    const uint8_t* memory = adapter.Memory();
    uint32_t memorySize = adapter.MemorySize();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t at = uint32_t(y) * bytesPerLine + uint32_t(x) * bytesPerPixel;
            if (bytesPerPixel == 0 || at + bytesPerPixel > memorySize) continue;
            const uint8_t* p = memory + at;
            uint8_t* out = &image.rgb[(size_t(y) * image.width + x) * 3];
            uint32_t word = uint32_t(p[0]) | (bytesPerPixel > 1 ? uint32_t(p[1]) << 8 : 0);
            switch (bits) {
                case 15:
                    out[0] = ExpandComponent((word >> 10) & 31, 5);
                    out[1] = ExpandComponent((word >> 5) & 31, 5);
                    out[2] = ExpandComponent(word & 31, 5);
                    break;
                case 16:
                    out[0] = ExpandComponent((word >> 11) & 31, 5);
                    out[1] = ExpandComponent((word >> 5) & 63, 6);
                    out[2] = ExpandComponent(word & 31, 5);
                    break;
                case 24:
                case 32:
                    out[0] = p[2], out[1] = p[1], out[2] = p[0];
                    break;
                case 8:
                    for (int c = 0; c < 3; ++c) out[c] = uint8_t((adapter.dac[p[0]][c] << 2) | (adapter.dac[p[0]][c] >> 4));
                    break;
                default:  // planar and other layouts show black
                    break;
            }
        }
    }
    return true;
}

bool WritePng(const std::string& path, const RgbImage& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, &image.rgb[size_t(y) * image.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
    png_image reader = {};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) {
        error = path + ": " + reader.message;
        return false;
    }
    reader.format = PNG_FORMAT_RGB;
    image.width = int(reader.width);
    image.height = int(reader.height);
    image.rgb.assign(PNG_IMAGE_SIZE(reader), 0);
    if (!png_image_finish_read(&reader, nullptr, image.rgb.data(), 0, nullptr)) {
        error = path + ": " + reader.message;
        png_image_free(&reader);
        return false;
    }
    return true;
}
