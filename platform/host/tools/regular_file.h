// Opening the files a user names for reading: regular files only, so that a
// FIFO or a device neither blocks the program nor feeds it without end.
#pragma once

#include <cstdio>
#include <string>

// The file opened for binary reading, or null with a reason in error
// ("no such file", "not a regular file", ...).
std::FILE* OpenRegularFile(const std::string& path, std::string& error);

// The whole file, if it is a regular file of at most maxBytes.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error);
