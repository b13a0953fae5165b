// The mode-table parser on any text: a table it takes has sizes of at least
// 1x1, at most the memory --memory-kb allows, at most 255 modes without a
// number twice, lines that fit 16 bits, and a mode list where a BIOS keeps one.
#include <stddef.h>
#include <stdint.h>

#include <set>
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
    if (table.modes.size() > kMaxTableModes) __builtin_trap();
    if (table.modeListInBlock && table.modes.size() >= kBlockListEntries) __builtin_trap();
    if (table.hasModeList && table.modeListAddress >= 0xA0000 && table.modeListAddress < 0xC0000) __builtin_trap();
    std::set<uint16_t> numbers;
    for (const VideoMode& mode : table.modes) {
        if (!numbers.insert(mode.number).second) __builtin_trap();
        if (mode.refused) continue;
        if (mode.width == 0 || mode.height == 0) __builtin_trap();
        if (mode.bitsPerPixel != 0 && DerivedBytesPerLine(mode) == 0 && mode.bytesPerLine == 0 &&
            uint32_t(mode.width) * mode.bitsPerPixel >= 8) {
            __builtin_trap();  // a derived line that wrapped
        }
    }
    return 0;
}
