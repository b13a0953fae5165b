// A DCCHECK log read back: its lines in the grammar DCCHECK writes (start
// marker, the BIOS's cases, each mode's cases in the order of its checks,
// end marker), every field checked for its form and range and the end
// marker's counts against the case lines, so that --verify judges only what
// DCCHECK could have written.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct CheckLogCase {
    size_t line = 0;        // 1-based
    std::string id;         // "111h.stage-1", "bios.mode-list"
    bool bios = false;      // a case of the BIOS as a whole, not of one mode
    uint16_t mode = 0;
    std::string check;      // "stage-1"
    std::string result;     // PASS FAIL WARN SKIP UNVERIFIED
    bool hasGeometry = false;  // false: "?x?x?", no mode information
    uint16_t width = 0, height = 0;
    uint8_t bitsPerPixel = 0;
    std::string detail;     // the free text after the geometry
    bool hasCrc = false;    // a stage's "crc 1A2B3C4D"
    uint32_t crc = 0;
};

struct CheckLog {
    std::string begin, end;  // the markers' text after "DCCHECK BEGIN  " / "DCCHECK END  "
    std::vector<CheckLogCase> cases;  // INFO lines left out
};

// A log at most this large (a run of every mode a BIOS can list is far smaller).
const size_t kMaxCheckLogBytes = 4 << 20;

// false with "LINE: what is wrong" in error.
bool ParseCheckLog(const std::string& text, CheckLog& log, std::string& error);

// 1 to 3 for "stage-1" to "stage-3" and "linear-stage-1" to "-3", else 0.
int StageNumber(const std::string& check);
