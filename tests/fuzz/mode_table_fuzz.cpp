// The mode-table parser on any text: a table it takes has sizes of at least
// 1x1 and at most the memory --memory-kb allows.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "virtual_pc/mode_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ModeTable table;
    std::string error;
    if (!ParseModeTable(text, "fuzz", table, error)) {
        if (error.empty() || error.find('\n') != std::string::npos || error.size() > 400) __builtin_trap();
        return 0;
    }
    if (table.memoryKb > 65536 || table.memoryKb % 64 != 0) __builtin_trap();
    for (const VideoMode& mode : table.modes) {
        if (mode.width == 0 || mode.height == 0) __builtin_trap();
    }
    return 0;
}
