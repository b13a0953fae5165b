// PNG files of 8-bit RGB images: snapshots, reference images, captures.
#pragma once

#include <cstdio>
#include <string>

#include "virtual_pc/screen.h"

bool WritePng(const std::string& path, const RgbImage& image);

// The largest picture ReadPng takes, on either side: twice the widest VESA
// screen, so that a 2x2 capture of it still fits.
const int kMaxPngSide = 8192;

// Reads a PNG as 8-bit RGB with the samples as stored: 8-bit ones as they
// are, 16-bit ones by their high byte, palette and grey expanded, alpha
// dropped, no gamma or colour-space conversion. Only regular files; a picture
// larger than kMaxPngSide is refused from its header, before any allocation.
// False with "PATH: reason" in error.
bool ReadPng(const std::string& path, RgbImage& image, std::string& error);
// The same from an open file; error gets name: reason.
bool ReadPngStream(std::FILE* file, const std::string& name, RgbImage& image, std::string& error);
