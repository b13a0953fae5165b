// A console message as DOS text. Platform-free, so the host tests it too.
#pragma once
#include <stdint.h>

// Receives the text in pieces, in order.
typedef void (*TextSink)(const char* bytes, uint16_t count);

// Sends text to sink with "\n" written as CR LF and, when value is given,
// the first "%x" written as *value in lowercase hexadecimal without leading
// zeros.
void WriteDosText(const char* text, const uint16_t* value, TextSink sink);
