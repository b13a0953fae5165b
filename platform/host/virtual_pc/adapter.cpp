#include "adapter.h"

#include <algorithm>
#include <cstring>

#include "low_memory.h"
#include "window_access.h"
#include "../../window_clip.h"

HostWindowView hostWindow;
uint64_t hostWindowVersion;

// The adapter whose window the inline stores reach: the last one to set it.
static Adapter* viewOwner = nullptr;

bool HostSelectWindow(uint16_t segment) { return viewOwner && viewOwner->SelectWriteWindow(segment); }

void HostStoreElsewhere(uint16_t segment, uint16_t offset, uint8_t value) {
    if (HostSelectWindow(segment) && offset < hostWindow.size) hostWindow.base[offset] = value;
}

void HostStorePixelApart(uint16_t segment, uint16_t offset, uint32_t bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) WindowStore8(segment, uint16_t(offset + i), uint8_t(bytes >> (8 * i)));
}

// The window clip drops stores as a view that reaches nothing: every store
// path and the inline GfxPutPixel test its size.
void WindowClipDrop(bool drop) {
    static uint32_t viewSize;  // while dropped
    static bool dropped;
    if (drop && !dropped) viewSize = hostWindow.size, hostWindow.size = 0;
    if (!drop && dropped) hostWindow.size = viewSize;
    dropped = drop;
    ++hostWindowVersion;
}

static const uint8_t kGuardValue = 0xA5;
static const uint8_t kPresent = 0x01, kReadable = 0x02, kWritable = 0x04;
static const uint16_t kModeIsGraphics = 0x10;  // ModeAttributes bit 4

Adapter::Adapter(ModeTable table, AdapterGeometry geometry) : table_(std::move(table)), geometry_(geometry) {
    memorySize_ = geometry_.memoryKb * 1024;
    memory_.assign(memorySize_ + 2 * kGuardBytes, kGuardValue);
    std::fill(memory_.begin() + kGuardBytes, memory_.end() - kGuardBytes, 0);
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

const VideoMode* Adapter::Find(uint16_t number) const {
    // Bit 15 (keep memory) is a flag the adapter takes. A number with any
    // other bit above the 9-bit VESA number (linear frame buffer, reserved)
    // is refused unless the table lists it as it is (DOSBox's OEM modes 2xxh).
    uint16_t plain = number & 0x7FFF;
    for (const VideoMode& mode : table_.modes) {
        if (mode.number == plain) return &mode;
    }
    return nullptr;
}

uint16_t Adapter::BytesPerLine(const VideoMode& mode) const { return uint16_t(DerivedBytesPerLine(mode)); }

uint16_t Adapter::WindowKb(const VideoMode& mode) const {
    return geometry_.windowGiven || !mode.hasWindowKb ? geometry_.windowKb : mode.windowKb;
}

uint16_t Adapter::GranularityKb(const VideoMode& mode) const {
    if (geometry_.granularityGiven) return geometry_.granularityKb;
    if (geometry_.windowGiven) return geometry_.windowKb;
    if (mode.hasGranularityKb) return mode.granularityKb;
    return geometry_.granularityKb != 0 ? geometry_.granularityKb : WindowKb(mode);
}

uint8_t Adapter::WindowAttributes(const VideoMode& mode, uint8_t w) const {
    if (w == kWindowA) return mode.winAAttributes;
    if (faults.claimWindowB && !(mode.winBAttributes & kPresent)) return kPresent | kReadable | kWritable;
    return mode.winBAttributes;
}

uint16_t Adapter::WindowSegment(const VideoMode& mode, uint8_t w) const {
    if (w == kWindowA) return mode.segment;
    // A window B claimed but absent: where a second window of the size would be.
    if (faults.claimWindowB && !(mode.winBAttributes & kPresent)) return uint16_t(mode.segment + WindowKb(mode) * 64);
    return mode.segmentB;
}

ColourField Adapter::Field(const VideoMode& mode, ColourChannel channel) const {
    if (faults.masksDisagree && mode.bitsPerPixel == 16) return DefaultField(15, channel);
    return mode.hasField[channel] ? mode.fields[channel] : DefaultField(mode.bitsPerPixel, channel);
}

void Adapter::FillModeInfo(const VideoMode& mode, ModeInfoBlock& info) const {
    std::memset(&info, 0, sizeof info);
    uint32_t pageBytes = uint32_t(BytesPerLine(mode)) * mode.height;
    // A planar page takes each of its planes' bytes.
    uint32_t planes = mode.memoryModel == 3 ? (mode.hasPlanes ? mode.planes : 4) : 1;
    bool fits = uint64_t(pageBytes) * (planes ? planes : 1) <= memorySize_;
    info.ModeAttributes = fits ? mode.modeAttributes : uint16_t(mode.modeAttributes & ~1u);
    info.WinAAttributes = WindowAttributes(mode, kWindowA);
    info.WinBAttributes = WindowAttributes(mode, kWindowB);
    info.WinGranularity = GranularityKb(mode);
    info.WinSize = WindowKb(mode);
    info.WinASegment = WindowSegment(mode, kWindowA);
    info.WinBSegment = WindowSegment(mode, kWindowB);
    info.WinFuncPtr = mode.hasWindowFunction ? mode.windowFunction : kRomWindowFunction;
    info.BytesPerScanLine = BytesPerLine(mode);
    info.XResolution = mode.width;
    info.YResolution = mode.height;
    info.XCharSize = 8;
    info.YCharSize = 16;
    info.NumberOfPlanes = mode.hasPlanes ? mode.planes : mode.memoryModel == 3 ? 4 : 1;
    info.BitsPerPixel = mode.bitsPerPixel;
    info.NumberOfBanks = 1;
    info.MemoryModel = mode.memoryModel;
    uint8_t pages = uint8_t(pageBytes && fits ? std::min<uint32_t>(memorySize_ / pageBytes - 1, 255) : 0);
    info.NumberOfImagePages = mode.hasPages ? mode.pages : pages;
    info.Reserved0 = 1;
    uint8_t* fields = &info.RedMaskSize;
    for (int c = 0; c < 4; ++c) {
        ColourField field = Field(mode, ColourChannel(c));
        fields[2 * c] = field.size, fields[2 * c + 1] = field.position;
    }
    info.DirectColorModeInfo = mode.directColourInfo;
    info.PhysBasePtr = mode.physBase;
    // The VBE 3.0 fields; a probed BIOS's line length there as it gave it
    // (some fill it while they report VBE 2.0).
    if ((table_.version ? table_.version : 0x0200) >= 0x0300) {
        info.LinBytesPerScanLine = info.BytesPerScanLine;
        info.BnkNumberOfImagePages = info.LinNumberOfImagePages = info.NumberOfImagePages;
        std::memcpy(&info.LinRedMaskSize, &info.RedMaskSize, 8);
    }
    if (mode.hasLinBytesPerLine) info.LinBytesPerScanLine = mode.linBytesPerLine;
}

bool Adapter::HasLinearBuffer(const VideoMode& mode) { return (mode.modeAttributes & 0x80) && mode.physBase != 0; }

bool Adapter::SetMode(uint16_t number) {
    bool linear = number & kModeLinear;
    uint16_t plain = number & ~(kModeKeepMemory | kModeLinear);
    // An OEM number with bit 14 that the table lists as it is (none do) stays one.
    if (linear && Find(number & ~kModeKeepMemory)) plain = number & ~kModeKeepMemory, linear = false;
    const VideoMode* mode = nullptr;
    // A VGA number below 100h is the text screen, unless the table lists it
    // as a graphics mode (a BIOS's list may carry 13h and the planar modes).
    const VideoMode* listed = plain < 0x100 ? Find(plain) : nullptr;
    if (plain >= 0x100 || (listed && (listed->modeAttributes & kModeIsGraphics))) {
        mode = Find(plain);
        if (mode == nullptr || mode->refused) return false;
        if (uint32_t(BytesPerLine(*mode)) * mode->height > memorySize_) return false;
        if (linear && !HasLinearBuffer(*mode)) return false;
    } else if (linear) {
        return false;
    }
    CommitStores();
    modeNumber_ = plain;
    linear_ = linear;
    current_ = mode;
    positions_[kWindowA] = positions_[kWindowB] = 0;
    if (faults.windowOffAfterPlainSet && mode != nullptr && !(number & kModeKeepMemory)) positions_[kWindowA] = 1;
    windowFresh_ = faults.windowNotAtZero && mode != nullptr;
    writeWindow_ = kWindowA;
    lineBytes_ = mode ? BytesPerLine(*mode) : 0;
    unitBytes_ = mode ? uint32_t(faults.moveKb ? faults.moveKb : GranularityKb(*mode)) * 1024 : 0;
    windowBytes_ = mode ? uint32_t(WindowKb(*mode)) * 1024 : 0;
    storeFaults_ = mode && ((faults.dropStraddleByte && mode->bitsPerPixel == 24) ||
                            (faults.dropLowGreen && mode->bitsPerPixel == 16));
    startX_ = startY_ = 0;
    storesPending_ = false;
    if (!(number & kModeKeepMemory)) std::fill_n(Memory(), memorySize_, 0);
    if (mode == nullptr) dac.Reset();
    dac.ResetWidth();  // as VBE 3.0 has it
    UpdateWindowView();
    return true;
}

bool Adapter::HasWindow(uint8_t window) const {
    return current_ != nullptr && window < 2 && (WindowAttributes(*current_, window) & kPresent);
}

bool Adapter::SetWindowPosition(uint8_t window, uint16_t position) {
    if (!HasWindow(window)) return false;
    positions_[window] = position;
    if (window == kWindowA) windowFresh_ = false;
    ++windowMoves;
    if (window != writeWindow_) return true;  // the other one has no view to move
    if (plainView_) {
        // No fault moves it: the window the program moves most, in few steps.
        uint32_t start = uint32_t(std::min<uint64_t>(uint64_t(position) * unitBytes_, memorySize_));
        hostWindow.base = Memory() + start;
        hostWindow.size = std::min(windowBytes_, memorySize_ - start);
        ++hostWindowVersion;
        return true;
    }
    UpdateWindowView();
    return true;
}

// What the mode really has, whatever VBE 01h claims.
bool Adapter::Readable(uint8_t w) const {
    uint8_t attributes = w == kWindowA ? current_->winAAttributes : current_->winBAttributes;
    return (attributes & (kPresent | kReadable)) == (kPresent | kReadable);
}

bool Adapter::Writable(uint8_t w) const {
    uint8_t attributes = w == kWindowA ? current_->winAAttributes : current_->winBAttributes;
    return (attributes & (kPresent | kWritable)) == (kPresent | kWritable);
}

uint32_t Adapter::WindowStart(uint8_t w) const {
    uint64_t position = positions_[w];
    if (w == kWindowA && windowFresh_) position = 1;
    if (faults.windowOffByOne && position > 0) ++position;
    uint64_t start = position * unitBytes_;
    if (faults.mirrorKb) start %= uint64_t(faults.mirrorKb) * 1024;
    return uint32_t(std::min<uint64_t>(start, memorySize_));
}

uint32_t Adapter::WindowReach(uint32_t start) const {
    uint32_t size = std::min(windowBytes_, memorySize_ - start);
    if (faults.mirrorKb) size = std::min(size, faults.mirrorKb * 1024 - std::min(start, faults.mirrorKb * 1024));
    return size;
}

void Adapter::UpdateWindowView() {
    if (storesPending_) CommitStores();
    viewOwner = this;
    hostWindow = HostWindowView{Memory(), 0, 0};
    ++hostWindowVersion;
    if (current_ == nullptr) return;
    if (!Writable(writeWindow_)) writeWindow_ = Writable(kWindowA) || !Writable(kWindowB) ? kWindowA : kWindowB;
    hostWindow.segment = writeWindow_ == kWindowA ? current_->segment : current_->segmentB;
    plainView_ = false;
    if (Writable(writeWindow_)) {
        uint32_t start = WindowStart(writeWindow_);
        hostWindow.base = Memory() + start;
        hostWindow.size = WindowReach(start);
        plainView_ = !storeFaults_ && !windowFresh_ && !faults.windowOffByOne && faults.mirrorKb == 0;
    }
    if (storeFaults_) PrimeStores();
}

bool Adapter::SelectWriteWindow(uint16_t segment) {
    if (current_ == nullptr) return false;
    for (uint8_t w : {kWindowA, kWindowB}) {
        uint16_t at = w == kWindowA ? current_->segment : current_->segmentB;
        if (!Writable(w) || at != segment) continue;
        if (w != writeWindow_) {
            writeWindow_ = w;
            UpdateWindowView();
        }
        return true;
    }
    return false;
}

// ---- Faults that lose what is stored. The inline stores land in memory as
// they are; the range they reach is put right at every window move, mode set
// and snapshot, and reads in between answer as if it had been.

void Adapter::PrimeStores() {
    storesPending_ = false;
    if (current_ == nullptr || hostWindow.size == 0 || !storeFaults_) return;
    bool straddle = faults.dropStraddleByte && current_->bitsPerPixel == 24;
    storesPending_ = true;
    pendingStart_ = uint32_t(hostWindow.base - Memory());
    pendingSize_ = hostWindow.size;
    hasLostByte_ = false;
    uint32_t windowBytes = windowBytes_;
    if (straddle && windowBytes != 0) {
        // The one multiple of the window size in a window's reach (0 is none).
        uint32_t multiple = std::max<uint32_t>((pendingStart_ + windowBytes - 1) / windowBytes, 1) * windowBytes;
        if (multiple < pendingStart_ + pendingSize_) {
            hasLostByte_ = true;
            lostAddress_ = multiple;
            lostValue_ = Memory()[multiple];
        }
    }
}

uint8_t Adapter::Stored(uint32_t address) const {
    uint8_t value = Memory()[address];
    if (!storesPending_ || address < pendingStart_ || address - pendingStart_ >= pendingSize_) return value;
    if (hasLostByte_ && address == lostAddress_) return lostValue_;
    if (faults.dropLowGreen && current_->bitsPerPixel == 16 && address % 2 == 0) value &= 0xDF;
    return value;
}

void Adapter::CommitStores() {
    if (!storesPending_) return;
    uint8_t* memory = Memory();
    if (faults.dropLowGreen && current_->bitsPerPixel == 16) {
        for (uint32_t a = (pendingStart_ + 1) & ~1u; a < pendingStart_ + pendingSize_; a += 2) memory[a] &= 0xDF;
    }
    if (hasLostByte_) memory[lostAddress_] = lostValue_;
    PrimeStores();
}

int Adapter::ReadableAt(uint16_t segment) const {
    if (current_ == nullptr) return -1;
    if (Readable(kWindowA) && current_->segment == segment) return kWindowA;
    if (Readable(kWindowB) && current_->segmentB == segment) return kWindowB;
    return -1;
}

bool Adapter::ReadWindow(uint16_t segment, uint16_t offset, uint8_t& value) const {
    return ReadWindow(segment, offset, &value, 1) == 1;
}

uint32_t Adapter::ReadWindow(uint16_t segment, uint16_t offset, uint8_t* into, uint32_t count) const {
    int w = ReadableAt(segment);
    if (w < 0) return 0;
    uint32_t start = WindowStart(uint8_t(w));
    uint32_t reach = WindowReach(start);
    if (offset >= reach) return 0;
    count = std::min(count, reach - offset);
    start += offset;
    if (!storesPending_) {
        std::memcpy(into, Memory() + start, count);
    } else {
        for (uint32_t i = 0; i < count; ++i) into[i] = Stored(start + i);
    }
    return count;
}

// ---- The logical scan line and the display start.

// Bits a pixel takes along a line: planar modes have a bit of each in every plane.
static uint32_t BitsAcross(const VideoMode& mode) {
    return mode.memoryModel == 3 ? 1 : mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel;
}

static uint32_t PlaneBytes(const VideoMode& mode, uint32_t memorySize) {
    return mode.memoryModel == 3 ? memorySize / 4 : memorySize;
}

uint32_t Adapter::LinePixels(uint32_t bytes) const {
    uint32_t bits = current_ ? BitsAcross(*current_) : 0;
    return bits ? std::min<uint32_t>(bytes * 8 / bits, 0xFFFF) : 0;
}

uint32_t Adapter::BytesForPixels(uint32_t pixels) const {
    return current_ ? (pixels * BitsAcross(*current_) + 7) / 8 : 0;
}

bool Adapter::SetLineBytes(uint32_t bytes) {
    if (current_ == nullptr || bytes > 0xFFFF || bytes < BytesForPixels(current_->width)) return false;
    if (uint64_t(bytes) * current_->height > PlaneBytes(*current_, memorySize_)) return false;
    lineBytes_ = bytes;
    return true;
}

uint32_t Adapter::MaxLineBytes() const {
    if (current_ == nullptr) return 0;
    uint32_t most = std::min<uint32_t>(0xFFFF, PlaneBytes(*current_, memorySize_) / current_->height);
    return LinePixels(most) * BitsAcross(*current_) / 8;  // whole pixels
}

uint32_t Adapter::MaxScanLines(uint32_t bytes) const {
    if (current_ == nullptr || bytes == 0) return 0;
    return std::min<uint32_t>(PlaneBytes(*current_, memorySize_) / bytes, 0xFFFF);
}

uint32_t Adapter::ScreenStartOffset() const { return faults.displayStartIgnored ? 0 : DisplayStartOffset(); }

uint32_t Adapter::DisplayStartOffset() const {
    if (current_ == nullptr) return 0;
    return uint32_t(startY_) * lineBytes_ + uint32_t(startX_) * BitsAcross(*current_) / 8;
}

bool Adapter::SetDisplayStart(uint16_t x, uint16_t y) {
    if (current_ == nullptr) return false;
    uint64_t offset = uint64_t(y) * lineBytes_ + uint64_t(x) * BitsAcross(*current_) / 8;
    uint64_t end = offset + uint64_t(current_->height - 1) * lineBytes_ + BytesForPixels(current_->width);
    if (end > PlaneBytes(*current_, memorySize_)) return false;
    startX_ = x, startY_ = y;
    return true;
}

// ---- The linear frame buffer.

bool Adapter::LinearToMemory(uint32_t address, uint32_t& at) const {
    if (current_ == nullptr || !HasLinearBuffer(*current_) || address < current_->physBase || faults.linearSilent) {
        return false;
    }
    uint64_t offset = uint64_t(address - current_->physBase);
    if (offset >= memorySize_) return false;
    // Shifted, the buffer wraps at the memory's end as the card's decoder does.
    if (faults.linearShifted) offset = (offset + 65536) % memorySize_;
    if (faults.mirrorKb) offset %= uint64_t(faults.mirrorKb) * 1024;
    at = uint32_t(offset);
    return true;
}

uint32_t Adapter::ReadPhysical(uint32_t address, uint8_t* into, uint32_t count) const {
    uint32_t n = 0, at;
    // Where no fault bends the addresses, one run: the self-check reads whole pages.
    if (!storesPending_ && !faults.linearShifted && !faults.mirrorKb && LinearToMemory(address, at)) {
        n = std::min(count, memorySize_ - at);
        std::memcpy(into, Memory() + at, n);
        return n;
    }
    for (; n < count && LinearToMemory(uint32_t(address + n), at); ++n) into[n] = Stored(at);
    return n;
}

uint32_t Adapter::WritePhysical(uint32_t address, const uint8_t* from, uint32_t count) {
    // The window's pending stores first, so that they cannot undo these.
    CommitStores();
    bool green = faults.dropLowGreen && current_ && current_->bitsPerPixel == 16;
    uint32_t n = 0, at;
    for (; n < count && LinearToMemory(uint32_t(address + n), at); ++n) {
        Memory()[at] = green && at % 2 == 0 ? uint8_t(from[n] & 0xDF) : from[n];
    }
    if (storesPending_) PrimeStores();
    return n;
}
