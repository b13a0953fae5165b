#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "regular_file.h"

// The caller reports a failed write in its own words; libpng says nothing.
[[noreturn]] static void OnWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void OnWriteWarning(png_structp, png_const_charp) {}

bool WritePng(const std::string& path, const RgbImage& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnWriteError, OnWriteWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Snapshots are written at every stage: the left-neighbour filter and
    // zlib's fastest level take a fifth of the default's time, and files of
    // flat and banded pictures stay small.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, &image.rgb[size_t(y) * image.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

namespace {

struct ReadErrors {
    char message[200];
};

[[noreturn]] void OnReadError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<ReadErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

void OnReadWarning(png_structp, png_const_charp) {}

// The decoding proper; libpng's errors come back here by longjmp, so nothing
// in this frame has a destructor.
bool Decode(png_structp png, png_infop info, std::FILE* file, RgbImage& image,
            std::vector<png_bytep>& rows, ReadErrors& errors) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width > png_uint_32(kMaxPngSide) || height > png_uint_32(kMaxPngSide)) {
        std::snprintf(errors.message, sizeof errors.message, "%ux%u is larger than %dx%d", unsigned(width),
                      unsigned(height), kMaxPngSide, kMaxPngSide);
        return false;
    }
    png_byte colour = png_get_color_type(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_16(png);     // the high byte of each sample
    png_set_strip_alpha(png);  // also drops a palette's transparency, unexpanded
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 3) {
        std::snprintf(errors.message, sizeof errors.message, "unexpected sample layout");
        return false;
    }
    image.width = int(width);
    image.height = int(height);
    image.rgb.assign(size_t(width) * height * 3, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = &image.rgb[size_t(y) * width * 3];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
    std::FILE* file = OpenRegularFile(path, error);
    if (file == nullptr) {
        error = path + ": " + error;
        return false;
    }
    bool ok = ReadPngStream(file, path, image, error);
    std::fclose(file);
    return ok;
}

bool ReadPngStream(std::FILE* file, const std::string& name, RgbImage& image, std::string& error) {
    ReadErrors errors = {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnReadError, OnReadWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    bool ok = info != nullptr && Decode(png, info, file, image, rows, errors);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        error = name + ": " + (errors.message[0] ? errors.message : "cannot read it as PNG");
        image = RgbImage{};
    }
    return ok;
}
