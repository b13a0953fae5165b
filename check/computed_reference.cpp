// The computed reference. Each run of the test sequence draws all three
// stages from the mode set on (memory zero, as the mode set leaves it and
// as the golden table's drawing assumes), through the window clip: the
// module calls no BIOS to move its window, and the stores to the windows of
// the band land in DCCHECK's own slots while all others are dropped. A band
// is the rows whose bytes lie in as many windows as there are slots; at
// each stage's end its rows' visible bytes go into that stage's CRC, which
// the next band continues, so that each CRC covers the page in address
// order as the read-back does.
#include "computed_reference.h"

#include "../gfx/internal.h"
#include "../patterns/patterns.h"
#include "../platform/check_platform.h"
#include "../platform/reference_memory.h"
#include "../platform/window_clip.h"
#include "checker.h"
#include "mode_context.h"
#include "read_back.h"
#include "stage_drawing.h"

#if DCTEST_WINDOW_CLIP

namespace {

struct Band {
    bool drawing;            // a band's run of the sequence is on
    uint16_t first, slots;   // the module's windows first.. that land in the slots
    uint16_t top, rows;      // the rows the band's CRC takes
    uint32_t slotBytes;      // the module's window size
    uint8_t stage;           // stages the run has ended
    uint32_t* crc;
};
Band band;

// The module moved its window: its stores land in the window's slot, or
// nowhere outside the band.
void BandMoved(uint16_t position) {
    uint16_t slot = uint16_t((position >> gfxSteps.positionShift) - band.first);
    bool drop = slot >= band.slots;  // below first too: it wraps
    windowClip.dropping = drop;
    if (!drop) gfxState.winSegment = ReferenceSlotSegment(slot);
    ReferenceStoresTo(gfxState.winSegment, drop ? 0 : band.slotBytes);
}

uint16_t ShowSlot(uint16_t window) { return ReferenceSlotSegment(uint16_t(window - band.first)); }

// The end of a band's run of the sequence.
void* bandEnd[5];

uint32_t BandCrc(uint32_t crc) {
    ReadBackPage page = {mode.width, band.rows, mode.bytesPerLine, mode.bitsPerPixel, band.slotBytes, 0, band.top};
    uint16_t position = kUnknownPosition;
    return ReadBackCrc(page, position, ShowSlot, crc);
}

// Whether stage 3, the centre gradient (rows centreRow - level to centreRow
// + level), leaves the band's rows as stage 2 left them: then its CRC
// continues from the same bytes, and the run ends there, without the
// gradient's quarter million pixels at 24 bits.
bool GradientMissesBand() {
    int32_t level = mode.bitsPerPixel == 24 ? 255 : 31;
    BandLayout b = BandLayoutFor(uint8_t(level), mode.number, mode.width, mode.height, mode.bitsPerPixel);
    return int32_t(band.top) + band.rows <= b.centreRow - level || int32_t(band.top) > b.centreRow + level;
}

void BandStageEnd() {
    if (band.stage < 3) band.crc[band.stage] = BandCrc(band.crc[band.stage]);
    if (++band.stage == 2 && GradientMissesBand()) {
        band.crc[2] = BandCrc(band.crc[2]);
        __builtin_longjmp(bandEnd, 1);
    }
}

void DrawBand(const GfxState& start, bool served) {
    PollBreak();
    ReferenceSlotsClear(band.slots);
    gfxState = start;
    gfxModeServed = served;
    band.stage = 0;
    uint16_t position = uint16_t(start.curWindow << gfxSteps.positionShift);
    WindowClipRoute(position, BandMoved);
    band.drawing = true;
    if (__builtin_setjmp(bandEnd) == 0) RunDepthSequence(mode.number);
    band.drawing = false;
    WindowClipEnd();
}

}  // namespace

bool DrawingReference() { return band.drawing; }

void SelfCheckStageEnd() {
    if (band.drawing) {
        BandStageEnd();
    } else {
        StageDrawingEnd();
    }
}

bool ComputeReference(const GfxState& start, uint32_t crc[3], Line& why) {
    uint32_t slotBytes = uint32_t(start.winMask) + 1;
    uint32_t rowBytes = uint32_t(mode.width) * mode.bytesPerPixel;
    uint32_t pitch = mode.bytesPerLine;
    // The mode information's audit fails all of these before any stage.
    if (!gfxModeServed || mode.height == 0 || rowBytes == 0 || pitch < rowBytes ||
        (bios.memoryBytes != 0 && mode.pageBytes > bios.memoryBytes)) {
        why.Add("no geometry to compute one for");
        return false;
    }
    uint32_t pageEnd = uint32_t(mode.height - 1) * pitch + rowBytes;  // past the last visible byte
    uint32_t windows = (pageEnd - 1) / slotBytes + 1;
    uint32_t rowWindows = (rowBytes + slotBytes - 2) / slotBytes + 1;  // the most one row touches
    uint32_t need = rowWindows < windows ? rowWindows : windows;
    uint16_t slots = windows > 0xFFFF ? 0 : ReferenceSlots(slotBytes, uint16_t(windows));
    if (slots < need) {
        why.Decimal(need * (slotBytes / 1024)).Add(" KB of memory not free to compute one (")
            .Decimal(ReferenceFreeBytes() / 1024).Add(" KB free)");
        return false;
    }
    GfxState drawn = gfxState;
    bool served = gfxModeServed;
    crc[0] = crc[1] = crc[2] = 0;
    band.crc = crc;
    band.slotBytes = slotBytes;
    for (uint32_t top = 0; top < mode.height;) {
        uint32_t first = top * pitch / slotBytes;
        uint32_t end = mode.height;
        if (first + slots < windows) {
            // The rows that end below the slots' end; at least the first,
            // which touches no more windows than a row can.
            uint32_t end1 = ((first + slots) * slotBytes - rowBytes) / pitch + 1;
            if (end1 < end) end = end1;
        }
        band.first = uint16_t(first);
        band.slots = uint16_t(((end - 1) * pitch + rowBytes - 1) / slotBytes - first + 1);
        band.top = uint16_t(top);
        band.rows = uint16_t(end - top);
        DrawBand(start, served);
        top = end;
    }
    ReferenceStoresEnd();
    gfxState = drawn;
    gfxModeServed = served;
    return true;
}

#else  // no window clip: no stores to send elsewhere

bool DrawingReference() { return false; }

void SelfCheckStageEnd() { StageDrawingEnd(); }

bool ComputeReference(const GfxState&, uint32_t*, Line& why) {
    why.Add("this build has no window clip to compute one");
    return false;
}

#endif
