#include "read_back.h"

#include "../gfx/gfx.h"
#include "../platform/window.h"
#include "check_platform.h"
#include "page_crc.h"
#include "vbe_call.h"

namespace {

void MoveTo(WindowRef window, uint16_t position) {
    if (mode.position[window.number] != position) SetWindow(window.number, position);
}

// context: the first row's number.
void ReadRow(uint16_t y, uint16_t from, uint8_t* into, uint16_t count, void* context) {
    y = uint16_t(y + *static_cast<const uint16_t*>(context));
    ReadFrame(uint32_t(y) * mode.bytesPerLine + from, into, count);
}

}  // namespace

void ReadFrame(uint32_t address, uint8_t* into, uint16_t count) {
    while (count > 0) {
        uint16_t position = uint16_t(address / mode.granuleBytes);
        uint32_t offset = address % mode.granuleBytes;
        uint32_t room = mode.windowBytes - offset;
        uint16_t n = count < room ? count : uint16_t(room);
        MoveTo(mode.read, position);
        FarRead(mode.read.segment, uint16_t(offset), into, n);
        into += n, address += n, count = uint16_t(count - n);
    }
}

void ReadAt(WindowRef window, uint16_t position, uint16_t offset, uint8_t* into, uint16_t n) {
    MoveTo(window, position);
    FarRead(window.segment, offset, into, n);
}

void WriteAt(WindowRef window, uint16_t position, uint16_t offset, const uint8_t* bytes, uint16_t n) {
    MoveTo(window, position);
    for (uint16_t i = 0; i < n; ++i) WindowStore8(window.segment, uint16_t(offset + i), bytes[i]);
}

void GiveWindowBack() {
    if (mode.position[0] == kUnknownPosition) return;
    const GfxState& s = gfxState;
    uint16_t position = s.granularity ? uint16_t(s.curWindow * (s.winSizeKb / s.granularity)) : 0;
    if (position != mode.position[0]) SetWindow(0, position);
    mode.position[0] = kUnknownPosition;  // the module moves it from here on
}

void CheckStageEnd() {
    PollBreak();
    uint32_t start = TimerTicks();
    // In two parts, for the CRC of the first half of the rows on the way.
    uint16_t top = 0, half = uint16_t(mode.height / 2);
    uint32_t crc = PageCrc(mode.width, half, mode.bitsPerPixel, ReadRow, &top);
    uint32_t upper = crc;
    if (!mode.halfOnly) crc = PageCrc(mode.width, uint16_t(mode.height - half), mode.bitsPerPixel, ReadRow, &half, crc);
    mode.readTicks = TimerTicks() - start;
    GiveWindowBack();
    if (mode.stages < 3) mode.stageCrc[mode.stages] = crc, mode.halfCrc[mode.stages] = upper;
    ++mode.stages;
}
