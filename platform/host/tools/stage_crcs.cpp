#include "stage_crcs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "../../../check/page_crc.h"
#include "../../../gfx/gfx.h"
#include "../../../patterns/mode_info.h"
#include "../../../patterns/patterns.h"
#include "virtual_pc/virtual_pc.h"

namespace {

struct Page {
    const VirtualPc* pc;
    uint32_t bytesPerLine;
};

void MemoryRow(uint16_t y, uint16_t from, uint8_t* into, uint16_t count, void* context) {
    const Page& page = *static_cast<const Page*>(context);
    const uint8_t* row = page.pc->adapter.Memory() + uint32_t(y) * page.bytesPerLine + from;
    for (uint16_t i = 0; i < count; ++i) into[i] = row[i];
}

}  // namespace

bool ComputeStageCrcs(uint16_t number, uint16_t width, uint16_t height, uint8_t bitsPerPixel,
                      uint32_t crc[3], std::string& error) {
    // Video memory of the page's size, up to the most the virtual PC takes.
    const uint32_t kMaxMemoryKb = 65536;
    uint32_t bytesPerPixel = bitsPerPixel == 24 ? 3 : bitsPerPixel == 32 ? 4 : bitsPerPixel <= 8 ? 1 : 2;
    uint64_t pageKb = (uint64_t(width) * bytesPerPixel * height + 1023) / 1024;
    if (uint64_t(width) * bytesPerPixel > 0xFFFF || pageKb > kMaxMemoryKb) {
        error = "its page of " + std::to_string(pageKb) + " KB is larger than the 64 MB of the virtual PC";
        return false;
    }
    PcOptions options;
    options.headless = options.fast = options.mute = true;
    options.geometry.memoryKb = std::max<uint32_t>(64, uint32_t(pageKb + 63) / 64 * 64);
    ModeTable table;
    table.modes.push_back(MakeMode(number, width, height, bitsPerPixel));
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int stages = 0;
    {
        VirtualPc pc(options, std::move(table), input);
        const VideoMode* mode = pc.adapter.Find(number);
        Page page{&pc, pc.adapter.BytesPerLine(*mode)};
        pc.endStage = [&] {
            if (stages < 3) crc[stages] = PageCrc(width, height, bitsPerPixel, MemoryRow, &page);
            ++stages;
        };
        gfxState = GfxState{};
        GfxSetMode(number);
        pc.adapter.FillModeInfo(*mode, modeInfo);
        RunDepthSequence(number);
    }
    close(input);
    if (stages != 3) {
        error = std::to_string(stages) + " stages drawn";
        return false;
    }
    return true;
}
