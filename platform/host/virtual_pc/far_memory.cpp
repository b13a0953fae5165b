// Far addresses on the host: each buffer handed out gets a segment of its
// own, so the BIOS and the block copies can find it and check every access.
// Besides those, the first 1536 bytes of memory (the interrupt vectors and
// the BIOS data area) and the ROM area from C000:0000 to the end of the first
// megabyte, both by linear address.
#include <stddef.h>

#include "low_memory.h"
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

uint8_t lowMemory[kLowMemoryBytes];
uint8_t romArea[kRomAreaBytes];

// The blocks of HostOwnBlock, each a segment of its own above the buffers'.
const uint16_t kFirstOwnBlock = kFirstSegment + kRegions * kSegmentStep;
const int kOwnBlocks = 1024;
Region ownBlocks[kOwnBlocks];

Region* RegionAt(uint16_t segment) {
    if (segment >= kFirstOwnBlock && segment - kFirstOwnBlock < kOwnBlocks) {
        Region* block = &ownBlocks[segment - kFirstOwnBlock];
        return block->base ? block : nullptr;
    }
    if (segment < kFirstSegment || (segment - kFirstSegment) % kSegmentStep != 0) return nullptr;
    unsigned slot = (segment - kFirstSegment) / kSegmentStep;
    if (slot >= kRegions || regions[slot].base == nullptr) return nullptr;
    return &regions[slot];
}

uint32_t Linear(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }

}  // namespace

uint8_t* HostLowMemory() { return lowMemory; }
uint8_t* HostRomArea() { return romArea; }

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

uint16_t HostOwnBlock(uint16_t index, uint8_t* base, uint32_t size) {
    if (index >= kOwnBlocks) return 0;
    ownBlocks[index] = Region{base, size};
    return uint16_t(kFirstOwnBlock + index);
}

uint32_t HostFarRoom(uint16_t segment, uint16_t offset) {
    if (Region* region = RegionAt(segment)) return offset < region->size ? region->size - offset : 0;
    uint32_t linear = Linear(segment, offset);
    return linear < kLowMemoryBytes ? kLowMemoryBytes - linear : 0;
}

uint8_t* HostFarBytesWritable(uint16_t segment, uint16_t offset, uint32_t count) {
    if (Region* region = RegionAt(segment)) return uint32_t(offset) + count <= region->size ? region->base + offset : nullptr;
    uint32_t linear = Linear(segment, offset);
    return linear < kLowMemoryBytes && linear + count <= kLowMemoryBytes ? lowMemory + linear : nullptr;
}

const uint8_t* HostFarBytes(uint16_t segment, uint16_t offset, uint32_t count) {
    if (uint8_t* bytes = HostFarBytesWritable(segment, offset, count)) return bytes;
    uint32_t linear = Linear(segment, offset);
    if (linear >= kRomAreaStart && linear - kRomAreaStart + count <= kRomAreaBytes) {
        return romArea + (linear - kRomAreaStart);
    }
    return nullptr;
}

uint8_t FarLoad8(uint16_t segment, uint16_t offset) {
    const uint8_t* byte = HostFarBytes(segment, offset, 1);
    return byte ? *byte : 0;
}
