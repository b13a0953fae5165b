// The virtual PC's UEFI side for dctest gopcheck: a system table whose boot
// services serve GOPCHECK (pool memory, the GOP handles), a GOP device with
// a frame buffer and Blt in four modes (640x480 BGRX8, 800x600 RGBX8,
// 1024x768 BitMask at 24 bits, 640x480 BltOnly), and the console
// splitter's GOP without a device path. Faults make it lie as real
// firmware does.
#pragma once
#include <set>
#include <string>
#include <vector>

struct GopFault {
    const char* name;
    const char* what;
};
extern const std::vector<GopFault> kGopFaults;

bool IsGopFault(const std::string& name);

// Installs the firmware as uefiSystem; gone with the object.
class GopFirmware {
public:
    explicit GopFirmware(const std::set<std::string>& faults);
    ~GopFirmware();
    GopFirmware(const GopFirmware&) = delete;
    GopFirmware& operator=(const GopFirmware&) = delete;

    struct State;

private:
    State* state_;
};
