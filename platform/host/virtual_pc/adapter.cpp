#include "adapter.h"

#include <algorithm>
#include <cstring>

#include "window_access.h"

HostWindowView hostWindow;

static const uint8_t kGuardValue = 0xA5;

Adapter::Adapter(ModeTable table, AdapterGeometry geometry)
    : modes_(std::move(table.modes)), geometry_(geometry) {
    memorySize_ = geometry_.memoryKb * 1024;
    memory_.assign(memorySize_ + 2 * kGuardBytes, kGuardValue);
    std::fill(memory_.begin() + kGuardBytes, memory_.end() - kGuardBytes, 0);
    ResetDac();
    UpdateWindowView();
}

bool Adapter::GuardsIntact() const {
    for (uint32_t i = 0; i < kGuardBytes; ++i) {
        if (memory_[i] != kGuardValue || memory_[kGuardBytes + memorySize_ + i] != kGuardValue) {
            return false;
        }
    }
    return true;
}

// Default palette: index i is read as rrrgggbb (3-3-2), so every 8-bit
// picture shows before a program loads a palette of its own.
void Adapter::ResetDac() {
    for (int i = 0; i < 256; ++i) {
        dac[i][0] = uint8_t(((i >> 5) & 7) * 63 / 7);
        dac[i][1] = uint8_t(((i >> 2) & 7) * 63 / 7);
        dac[i][2] = uint8_t((i & 3) * 63 / 3);
    }
}

const VideoMode* Adapter::Find(uint16_t number) const {
    // Bit 15 (keep memory) is a flag the adapter takes. A number with any
    // other bit above the 9-bit VESA number (linear frame buffer, reserved)
    // is refused unless the table lists it as it is (DOSBox's OEM modes 2xxh).
    uint16_t plain = number & 0x7FFF;
    for (const VideoMode& mode : modes_) {
        if (mode.number == plain) return &mode;
    }
    return nullptr;
}

uint16_t Adapter::BytesPerLine(const VideoMode& mode) const {
    if (mode.bytesPerLine != 0) return mode.bytesPerLine;
    uint32_t bits = mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel;
    return uint16_t(uint32_t(mode.width) * bits / 8);
}

uint16_t Adapter::WindowKb(const VideoMode& mode) const {
    return mode.hasWindowKb ? mode.windowKb : geometry_.windowKb;
}

uint16_t Adapter::GranularityKb(const VideoMode& mode) const {
    if (mode.hasGranularityKb) return mode.granularityKb;
    return geometry_.granularityKb != 0 ? geometry_.granularityKb : WindowKb(mode);
}

void Adapter::FillModeInfo(const VideoMode& mode, ModeInfoBlock& info) const {
    std::memset(&info, 0, sizeof info);
    uint32_t pageBytes = uint32_t(BytesPerLine(mode)) * mode.height;
    bool fits = pageBytes <= memorySize_;
    info.ModeAttributes = fits ? mode.modeAttributes : uint16_t(mode.modeAttributes & ~1u);
    info.WinAAttributes = mode.winAAttributes;
    info.WinGranularity = GranularityKb(mode);
    info.WinSize = WindowKb(mode);
    info.WinASegment = mode.segment;
    info.BytesPerScanLine = BytesPerLine(mode);
    info.XResolution = mode.width;
    info.YResolution = mode.height;
    info.XCharSize = 8;
    info.YCharSize = 16;
    info.NumberOfPlanes = mode.memoryModel == 3 ? 4 : 1;
    info.BitsPerPixel = mode.bitsPerPixel;
    info.NumberOfBanks = 1;
    info.MemoryModel = mode.memoryModel;
    info.NumberOfImagePages = uint8_t(pageBytes && fits ? std::min<uint32_t>(memorySize_ / pageBytes - 1, 255) : 0);
    info.Reserved0 = 1;
    auto fields = [&](uint8_t r, uint8_t rp, uint8_t g, uint8_t gp, uint8_t b, uint8_t bp,
                      uint8_t x, uint8_t xp) {
        info.RedMaskSize = r, info.RedFieldPosition = rp;
        info.GreenMaskSize = g, info.GreenFieldPosition = gp;
        info.BlueMaskSize = b, info.BlueFieldPosition = bp;
        info.RsvdMaskSize = x, info.RsvdFieldPosition = xp;
    };
    switch (mode.bitsPerPixel) {
        case 15: fields(5, 10, 5, 5, 5, 0, 1, 15); break;
        case 16: fields(5, 11, 6, 5, 5, 0, 0, 0); break;
        case 24: fields(8, 16, 8, 8, 8, 0, 0, 0); break;
        case 32: fields(8, 16, 8, 8, 8, 0, 8, 24); break;
        default: break;
    }
}

bool Adapter::SetMode(uint16_t number) {
    uint16_t plain = number & 0x7FFF;
    const VideoMode* mode = nullptr;
    if (plain >= 0x100) {
        mode = Find(plain);
        if (mode == nullptr) return false;
        if (uint32_t(BytesPerLine(*mode)) * mode->height > memorySize_) return false;
    }
    // Every VGA mode below 100h shows as the text screen here.
    modeNumber_ = plain;
    current_ = mode;
    windowPosition_ = 0;
    if (!(number & kModeKeepMemory)) std::fill_n(Memory(), memorySize_, 0);
    if (mode == nullptr) ResetDac();
    UpdateWindowView();
    return true;
}

void Adapter::SetWindowPosition(uint16_t position) {
    windowPosition_ = position;
    ++windowMoves;
    UpdateWindowView();
}

void Adapter::UpdateWindowView() {
    hostWindow = HostWindowView{Memory(), 0, 0};
    if (current_ == nullptr) return;
    uint32_t unitKb = faults.moveKb ? faults.moveKb : GranularityKb(*current_);
    uint32_t position = windowPosition_ + (faults.windowOffByOne && windowPosition_ > 0 ? 1 : 0);
    uint32_t start = position * unitKb * 1024;
    uint32_t size = uint32_t(WindowKb(*current_)) * 1024;
    if (faults.mirrorKb) {
        uint32_t mirror = faults.mirrorKb * 1024;
        start %= mirror;
        size = std::min(size, mirror - start);
    }
    hostWindow.segment = current_->segment;
    if (start < memorySize_ && (current_->winAAttributes & 0x05) == 0x05) {
        hostWindow.base = Memory() + start;
        hostWindow.size = std::min(size, memorySize_ - start);
    }
}

bool Adapter::ReadWindow(uint16_t offset, uint8_t& value) const {
    if (current_ == nullptr || offset >= hostWindow.size) return false;
    value = hostWindow.base[offset];
    uint32_t address = uint32_t(hostWindow.base - Memory()) + offset;
    uint32_t windowBytes = uint32_t(WindowKb(*current_)) * 1024;
    if (faults.dropStraddleByte && current_->bitsPerPixel == 24 && address > 0 && address % windowBytes == 0) {
        value = 0;
    }
    if (faults.dropLowGreen && current_->bitsPerPixel == 16 && address % 2 == 0) value &= 0xDF;
    return true;
}
