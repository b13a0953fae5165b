// Far addresses on the host: each buffer handed out gets a segment of its
// own, so the BIOS and the block copies can find it and check every access.
#include <stddef.h>

#include "window_access.h"

namespace {

struct Region {
    uint8_t* base;
    uint32_t size;
};

const uint16_t kFirstSegment = 0x1000;
const uint16_t kSegmentStep = 0x0800;
const int kRegions = 16;
Region regions[kRegions];
int nextRegion = 0;

Region* RegionAt(uint16_t segment) {
    if (segment < kFirstSegment || (segment - kFirstSegment) % kSegmentStep != 0) return nullptr;
    unsigned slot = (segment - kFirstSegment) / kSegmentStep;
    if (slot >= kRegions || regions[slot].base == nullptr) return nullptr;
    return &regions[slot];
}

}  // namespace

FarPtr FarAddress(const void* buffer, uint16_t size) {
    uint8_t* base = static_cast<uint8_t*>(const_cast<void*>(buffer));
    for (int slot = 0; slot < kRegions; ++slot) {
        if (regions[slot].base == base && regions[slot].size == size) {
            return FarPtr{0, uint16_t(kFirstSegment + slot * kSegmentStep)};
        }
    }
    int slot = nextRegion;
    nextRegion = (nextRegion + 1) % kRegions;  // the oldest buffer makes room
    regions[slot] = Region{base, size};
    return FarPtr{0, uint16_t(kFirstSegment + slot * kSegmentStep)};
}

uint8_t* HostFarBytesWritable(uint16_t segment, uint16_t offset, uint32_t count) {
    Region* region = RegionAt(segment);
    if (region == nullptr || uint32_t(offset) + count > region->size) return nullptr;
    return region->base + offset;
}

const uint8_t* HostFarBytes(uint16_t segment, uint16_t offset, uint32_t count) {
    return HostFarBytesWritable(segment, offset, count);
}

uint8_t FarLoad8(uint16_t segment, uint16_t offset) {
    const uint8_t* byte = HostFarBytes(segment, offset, 1);
    return byte ? *byte : 0;
}
