// PNG files of 8-bit RGB images: snapshots, reference images, captures.
#pragma once

#include <string>

#include "virtual_pc/screen.h"

bool WritePng(const std::string& path, const RgbImage& image);
bool ReadPng(const std::string& path, RgbImage& image, std::string& error);
