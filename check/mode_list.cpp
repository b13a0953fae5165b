// mode-list: VideoModePtr points at a list outside the program's own memory
// (or in the block VBE 00h filled, where VBE allows it) and inside the first
// megabyte, ending with FFFFh within 256 entries, with no mode twice. Its
// modes, each once, are the ones checked when none are given.
#include "../platform/check_platform.h"
#include "check.h"
#include "controller_block.h"
#include "mode_context.h"

namespace {

uint32_t Linear(FarPtr p) { return uint32_t(p.segment) * 16 + p.offset; }

void AddPointer(Line& into, FarPtr p) { into.Add("VideoModePtr ").Hex(p.segment, 4).Add(":").Hex(p.offset, 4); }

}  // namespace

void CheckModeList(Finding f[]) {
    Finding& finding = f[0];
    FarPtr list = {uint16_t(controller[0x0E] | controller[0x0F] << 8),
                   uint16_t(controller[0x10] | controller[0x11] << 8)};
    uint32_t start = Linear(list), block = Linear(FarAddress(controller, kControllerBytes));
    bool inBlock = start >= block && start < block + kControllerBytes;
    Line what;
    if (start == 0) {
        AddPointer(what, list);
        return finding.Fail(what.Add(": no list"));
    }
    if (!inBlock && InProgramMemory(list, 2)) {
        AddPointer(what, list);
        return finding.Fail(what.Add(" points into DCCHECK's own memory"));
    }
    bool ended = false;
    uint16_t twice = 0xFFFF;
    for (uint16_t i = 0; i < kMaxListedModes && !ended; ++i) {
        uint32_t at = start + 2u * i;
        if (at + 2 > 0x100000) {
            AddPointer(what, list);
            finding.Fail(what.Add(": the list runs past the first megabyte"));
            break;
        }
        // The same segment as long as the offset does not wrap.
        uint32_t offset = uint32_t(list.offset) + 2u * i;
        uint8_t pair[2];
        FarRead(uint16_t(list.segment + (offset >> 16) * 0x1000), uint16_t(offset), pair, 2);
        uint16_t number = uint16_t(pair[0] | pair[1] << 8);
        if (number == 0xFFFF) {
            ended = true;
            break;
        }
        bool seen = false;
        for (uint16_t k = 0; k < bios.listed && !seen; ++k) seen = modeList[k] == number;
        if (seen) {
            if (twice == 0xFFFF) twice = number;
            continue;
        }
        modeList[bios.listed++] = number;
    }
    what.Clear();
    if (!ended && finding.verdict != Verdict::kFail) finding.Fail("no FFFFh within 256 entries");
    if (twice != 0xFFFF) finding.Fail(what.Hex(twice, 3).Add("h listed twice"));
    what.Clear();
    finding.Note(what.Decimal(bios.listed).Add(" modes"));
}
