// The computed reference's memory on the virtual PC: blocks of the host's
// own, each at a segment of its own (HostOwnBlock), as much as --free-kb
// gives (DOS's free conventional memory). While the reference draws, the
// inline window stores reach the slot as they reach a window: the view is
// the slot's, and the adapter's comes back at the end.
#include <algorithm>
#include <vector>

#include "../../reference_memory.h"
#include "low_memory.h"
#include "virtual_pc.h"
#include "window_access.h"

namespace {

std::vector<std::vector<uint8_t>> slots;
std::vector<uint16_t> segments;
bool redirected = false;
HostWindowView adapterView;

}  // namespace

uint32_t ReferenceFreeBytes() { return Pc().options.freeKb * 1024; }

uint16_t ReferenceSlots(uint32_t slotBytes, uint16_t most) {
    uint32_t fit = ReferenceFreeBytes() / slotBytes;
    uint16_t count = uint16_t(fit < most ? fit : most);
    for (size_t i = 0; i < slots.size(); ++i) HostOwnBlock(uint16_t(i), nullptr, 0);
    slots.assign(count, std::vector<uint8_t>(slotBytes));
    segments.resize(count);
    for (uint16_t i = 0; i < count; ++i) segments[i] = HostOwnBlock(i, slots[i].data(), slotBytes);
    return count;
}

uint16_t ReferenceSlotSegment(uint16_t slot) { return slot < segments.size() ? segments[slot] : 0; }

void ReferenceSlotsClear(uint16_t count) {
    for (uint16_t i = 0; i < count && i < slots.size(); ++i) std::fill(slots[i].begin(), slots[i].end(), 0);
}

void ReferenceStoresTo(uint16_t segment, uint32_t bytes) {
    if (!redirected) adapterView = hostWindow;
    redirected = true;
    uint8_t* base = bytes ? HostFarBytesWritable(segment, 0, bytes) : nullptr;
    // A view of no bytes drops every store to it (as the window clip's).
    hostWindow = HostWindowView{base ? base : adapterView.base, base ? bytes : 0, segment};
    ++hostWindowVersion;
}

void ReferenceStoresEnd() {
    if (redirected) hostWindow = adapterView;
    redirected = false;
    ++hostWindowVersion;
}
