#include "gop_firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../uefi/uefi.h"

EFI_SYSTEM_TABLE* uefiSystem;

const std::vector<GopFault> kGopFaults = {
    {"pitch-wrong", "PixelsPerScanLine says the width, the lines lie 32 pixels further apart"},
    {"red-blue-swapped", "the 32-bit modes say BGRX8 and RGBX8 the wrong way round"},
    {"frame-buffer-short", "FrameBufferSize 4 KB short of PixelsPerScanLine x height"},
    {"blt-off-by-one-line", "VideoToVideo copies each row from the row below its source"},
    {"query-mode-disagrees", "QueryMode answers a PixelsPerScanLine 8 more than Mode->Info"},
    {"set-mode-refused", "SetMode of mode 1 fails with a device error"},
    {"mode-count-past-query", "MaxMode counts a mode QueryMode refuses"},
    {"frame-buffer-size-0", "FrameBufferSize 0"},
    {"masks-overlap", "the BitMask mode's green mask overlaps red and blue"},
    {"pitch-below-width", "PixelsPerScanLine 16 below the width"},
    {"set-mode-hangs", "SetMode of mode 1 never returns: it spins while the timer runs"},
};

bool IsGopFault(const std::string& name) {
    for (const GopFault& f : kGopFaults) {
        if (name == f.name) return true;
    }
    return false;
}

namespace {

struct ModeSpec {
    uint32_t width, height;
    EFI_GRAPHICS_PIXEL_FORMAT format;
    EFI_PIXEL_BITMASK masks;
    uint32_t pixelBytes;
};

const ModeSpec kModes[] = {
    {640, 480, PixelBlueGreenRedReserved8BitPerColor, {}, 4},
    {800, 600, PixelRedGreenBlueReserved8BitPerColor, {}, 4},
    {1024, 768, PixelBitMask, {0xFF0000, 0x00FF00, 0x0000FF, 0}, 3},
    {640, 480, PixelBltOnly, {}, 4},
};
const uint32_t kModeCount = sizeof kModes / sizeof kModes[0];
const size_t kVideoBytes = 16u << 20;

}  // namespace

struct GopFirmware::State {
    EFI_GRAPHICS_OUTPUT_PROTOCOL gop;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
    std::set<std::string> faults;
    std::vector<uint8_t> video;
    uint32_t pitch = 0;      // pixels a line as the hardware lays them out
    uint8_t component[3];    // blue, green, red bytes as the hardware stores them
    uint32_t pixelBytes = 4;

    // Timer events on a clock that runs while the firmware spins, in 100 ns.
    struct Timer {
        EFI_EVENT_NOTIFY notify;
        VOID* context;
        uint64_t due;  // 0: not armed
    };
    std::vector<Timer*> timers;
    uint64_t clock = 0;

    EFI_SYSTEM_TABLE system;
    EFI_BOOT_SERVICES boot;
    EFI_SYSTEM_TABLE* before;
    // The device's handle carries a device path, the splitter's does not.
    int deviceHandle, splitterHandle;
    EFI_DEVICE_PATH path[1];

    bool Has(const char* fault) const { return faults.count(fault) != 0; }

    uint32_t MaxMode() const { return kModeCount + (Has("mode-count-past-query") ? 1 : 0); }

    // What the firmware says of mode n (Mode->Info after SetMode).
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Said(uint32_t n) const {
        const ModeSpec& m = kModes[n];
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION i = {};
        i.Version = 0;
        i.HorizontalResolution = m.width;
        i.VerticalResolution = m.height;
        i.PixelFormat = m.format;
        i.PixelInformation = m.masks;
        i.PixelsPerScanLine = m.width;
        if (Has("red-blue-swapped") && m.format == PixelBlueGreenRedReserved8BitPerColor) {
            i.PixelFormat = PixelRedGreenBlueReserved8BitPerColor;
        } else if (Has("red-blue-swapped") && m.format == PixelRedGreenBlueReserved8BitPerColor) {
            i.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
        }
        if (Has("masks-overlap") && m.format == PixelBitMask) i.PixelInformation.GreenMask = 0x00FFFF00;
        if (Has("pitch-below-width")) i.PixelsPerScanLine = m.width - 16;
        return i;
    }

    uint8_t* Pixel(uint32_t x, uint32_t y) { return video.data() + (size_t(y) * pitch + x) * pixelBytes; }

    void Store(uint32_t x, uint32_t y, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& p) {
        uint8_t* at = Pixel(x, y);
        at[component[0]] = p.Blue, at[component[1]] = p.Green, at[component[2]] = p.Red;
    }

    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Load(uint32_t x, uint32_t y) {
        const uint8_t* at = Pixel(x, y);
        return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{at[component[0]], at[component[1]], at[component[2]], 0};
    }
};

namespace {

// One firmware at a time: the GOP's This and every handle are its.
GopFirmware::State* current;
GopFirmware::State* StateOf(EFI_GRAPHICS_OUTPUT_PROTOCOL*) { return current; }

// The firmware spinning at TPL_APPLICATION: the clock runs, the timer
// interrupt signals each event whose time has come. A notification that
// does not end the run leaves it spinning; a virtual minute of that is
// the fake's own fault, said on standard error.
[[noreturn]] void Spin(GopFirmware::State& s) {
    const uint64_t kTick = 100000, kMinute = 600000000ull;  // 10 ms, 60 s
    for (uint64_t spun = 0; spun < kMinute; spun += kTick) {
        s.clock += kTick;
        for (GopFirmware::State::Timer* t : s.timers) {
            if (t->due == 0 || t->due > s.clock) continue;
            t->due = 0;
            t->notify(t, t->context);
        }
    }
    std::fprintf(stderr, "virtual firmware: SetMode spun a minute and no timer ended the run\n");
    std::exit(2);
}

EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 n, UINTN* size,
                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
    GopFirmware::State& s = *StateOf(This);
    if (size == nullptr || info == nullptr || n >= kModeCount) return EFI_INVALID_PARAMETER;
    auto* copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(std::malloc(sizeof **info));
    *copy = s.Said(n);
    if (s.Has("query-mode-disagrees")) copy->PixelsPerScanLine += 8;
    *info = copy;
    *size = sizeof **info;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 n) {
    GopFirmware::State& s = *StateOf(This);
    if (n >= kModeCount) return EFI_UNSUPPORTED;
    if (n == 1 && s.Has("set-mode-refused")) return EFI_DEVICE_ERROR;
    if (n == 1 && s.Has("set-mode-hangs")) Spin(s);
    const ModeSpec& m = kModes[n];
    s.info = s.Said(n);
    s.mode.Mode = n;
    s.pixelBytes = m.pixelBytes;
    s.pitch = m.width + (s.Has("pitch-wrong") ? 32 : 0);
    bool rgb = m.format == PixelRedGreenBlueReserved8BitPerColor;
    s.component[0] = uint8_t(rgb ? 2 : 0), s.component[1] = 1, s.component[2] = uint8_t(rgb ? 0 : 2);
    std::memset(s.video.data(), 0, s.video.size());
    if (m.format == PixelBltOnly) {
        s.mode.FrameBufferBase = 0;
        s.mode.FrameBufferSize = 0;
    } else {
        s.mode.FrameBufferBase = reinterpret_cast<uintptr_t>(s.video.data());
        s.mode.FrameBufferSize = uint64_t(s.info.PixelsPerScanLine) * m.height * m.pixelBytes;
        if (s.Has("pitch-wrong")) s.mode.FrameBufferSize = s.video.size();
        if (s.Has("frame-buffer-short")) s.mode.FrameBufferSize -= 4096;
        if (s.Has("frame-buffer-size-0")) s.mode.FrameBufferSize = 0;
    }
    return EFI_SUCCESS;
}

bool Inside(uint32_t x, uint32_t y, UINTN width, UINTN height, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& i) {
    return x + width <= i.HorizontalResolution && y + height <= i.VerticalResolution;
}

EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sx, UINTN sy, UINTN dx, UINTN dy,
                      UINTN width, UINTN height, UINTN delta) {
    GopFirmware::State& s = *StateOf(This);
    if (delta == 0) delta = width * sizeof *buffer;
    UINTN stride = delta / sizeof *buffer;
    switch (operation) {
    case EfiBltVideoFill:
        if (!Inside(uint32_t(dx), uint32_t(dy), width, height, s.info)) return EFI_INVALID_PARAMETER;
        for (UINTN y = 0; y < height; ++y) {
            for (UINTN x = 0; x < width; ++x) s.Store(uint32_t(dx + x), uint32_t(dy + y), *buffer);
        }
        return EFI_SUCCESS;
    case EfiBltVideoToBltBuffer:
        if (!Inside(uint32_t(sx), uint32_t(sy), width, height, s.info)) return EFI_INVALID_PARAMETER;
        for (UINTN y = 0; y < height; ++y) {
            for (UINTN x = 0; x < width; ++x) buffer[(dy + y) * stride + dx + x] = s.Load(uint32_t(sx + x), uint32_t(sy + y));
        }
        return EFI_SUCCESS;
    case EfiBltBufferToVideo:
        if (!Inside(uint32_t(dx), uint32_t(dy), width, height, s.info)) return EFI_INVALID_PARAMETER;
        for (UINTN y = 0; y < height; ++y) {
            for (UINTN x = 0; x < width; ++x) s.Store(uint32_t(dx + x), uint32_t(dy + y), buffer[(sy + y) * stride + sx + x]);
        }
        return EFI_SUCCESS;
    case EfiBltVideoToVideo: {
        UINTN shift = s.Has("blt-off-by-one-line") ? 1 : 0;
        if (!Inside(uint32_t(sx), uint32_t(sy + shift), width, height, s.info) ||
            !Inside(uint32_t(dx), uint32_t(dy), width, height, s.info)) {
            return EFI_INVALID_PARAMETER;
        }
        std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> rows(width * height);
        for (UINTN y = 0; y < height; ++y) {
            for (UINTN x = 0; x < width; ++x) rows[y * width + x] = s.Load(uint32_t(sx + x), uint32_t(sy + shift + y));
        }
        for (UINTN y = 0; y < height; ++y) {
            for (UINTN x = 0; x < width; ++x) s.Store(uint32_t(dx + x), uint32_t(dy + y), rows[y * width + x]);
        }
        return EFI_SUCCESS;
    }
    default:
        return EFI_INVALID_PARAMETER;
    }
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    *buffer = std::malloc(size ? size : 1);
    return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI FreePool(VOID* buffer) {
    std::free(buffer);
    return EFI_SUCCESS;
}

VOID EFIAPI SetMem(VOID* buffer, UINTN size, UINT8 value) { std::memset(buffer, value, size); }

VOID EFIAPI CopyMem(VOID* to, VOID* from, UINTN size) { std::memmove(to, from, size); }

EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID* context, EFI_EVENT* event) {
    if (type != (EVT_TIMER | EVT_NOTIFY_SIGNAL) || notify == nullptr || event == nullptr ||
        (tpl != TPL_CALLBACK && tpl != TPL_NOTIFY)) {
        return EFI_INVALID_PARAMETER;
    }
    auto* timer = new GopFirmware::State::Timer{notify, context, 0};
    current->timers.push_back(timer);
    *event = timer;
    return EFI_SUCCESS;
}

GopFirmware::State::Timer* TimerOf(EFI_EVENT event) {
    for (GopFirmware::State::Timer* t : current->timers) {
        if (t == event) return t;
    }
    return nullptr;
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 time) {
    GopFirmware::State::Timer* t = TimerOf(event);
    if (t == nullptr || (type != TimerCancel && type != TimerRelative)) return EFI_INVALID_PARAMETER;
    t->due = type == TimerCancel ? 0 : current->clock + (time ? time : 1);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
    auto& timers = current->timers;
    for (size_t i = 0; i < timers.size(); ++i) {
        if (timers[i] != event) continue;
        delete timers[i];
        timers.erase(timers.begin() + long(i));
        return EFI_SUCCESS;
    }
    return EFI_INVALID_PARAMETER;
}

bool SameGuid(const EFI_GUID* a, const EFI_GUID& b) { return std::memcmp(a, &b, sizeof b) == 0; }

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* protocol, VOID*, UINTN* count,
                                     EFI_HANDLE** handles) {
    EFI_GUID gop = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
    if (type != ByProtocol || !SameGuid(protocol, gop)) return EFI_NOT_FOUND;
    *handles = static_cast<EFI_HANDLE*>(std::malloc(2 * sizeof(EFI_HANDLE)));
    (*handles)[0] = &current->splitterHandle;
    (*handles)[1] = &current->deviceHandle;
    *count = 2;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface) {
    EFI_GUID gop = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, path = DEVICE_PATH_PROTOCOL;
    bool device = handle == &current->deviceHandle, splitter = handle == &current->splitterHandle;
    if ((device || splitter) && SameGuid(protocol, gop)) {
        *interface = &current->gop;
        return EFI_SUCCESS;
    }
    if (device && SameGuid(protocol, path)) {
        *interface = current->path;
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

}  // namespace

GopFirmware::GopFirmware(const std::set<std::string>& faults) : state_(new State{}) {
    State& s = *state_;
    current = state_;
    s.faults = faults;
    s.video.assign(kVideoBytes, 0);
    s.gop.QueryMode = QueryMode;
    s.gop.SetMode = SetMode;
    s.gop.Blt = Blt;
    s.gop.Mode = &s.mode;
    s.mode.MaxMode = s.MaxMode();
    s.mode.Info = &s.info;
    s.mode.SizeOfInfo = sizeof s.info;
    SetMode(&s.gop, 0);
    s.path[0].Type = END_DEVICE_PATH_TYPE;
    s.path[0].SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    s.path[0].Length[0] = sizeof s.path[0];
    s.boot.AllocatePool = AllocatePool;
    s.boot.FreePool = FreePool;
    s.boot.SetMem = SetMem;
    s.boot.CopyMem = CopyMem;
    s.boot.LocateHandleBuffer = LocateHandleBuffer;
    s.boot.HandleProtocol = HandleProtocol;
    s.boot.CreateEvent = CreateEvent;
    s.boot.SetTimer = SetTimer;
    s.boot.CloseEvent = CloseEvent;
    static const char16_t kVendor[] = u"dctest virtual PC";
    s.system.FirmwareVendor = Text16(kVendor);
    s.system.FirmwareRevision = 0x00010000;
    s.system.Hdr.Revision = 2u << 16 | 70;
    s.system.BootServices = &s.boot;
    s.before = uefiSystem;
    uefiSystem = &s.system;
}

GopFirmware::~GopFirmware() {
    uefiSystem = state_->before;
    current = nullptr;
    for (State::Timer* t : state_->timers) delete t;
    delete state_;
}
