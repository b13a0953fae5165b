// What the checks share: the BIOS as VBE 00h describes it, and the mode
// under check as VBE 01h describes it and the checks so far found it.
#pragma once
#include <stdint.h>

#include "../platform/vbe.h"

const uint16_t kUnknownPosition = 0xFFFF;

struct BiosContext {
    uint16_t version;          // BCD, 0200h for 2.0
    uint32_t memoryBytes;      // TotalMemory
    uint16_t listed;           // modes in modeList, each once
    uint16_t have;             // Need bits met (kNeedVesa)
    uint16_t startMode;        // VBE 03h before the first mode, set back at the end
    uint32_t capabilities;     // VBE 00h's: bit 0 a DAC that switches to 8 bits, bit 1 not VGA compatible
};
extern BiosContext bios;
const uint16_t kMaxListedModes = 256;
extern uint16_t modeList[kMaxListedModes];

// A window of the mode: 0 for A, 1 for B, and its segment.
struct WindowRef {
    uint8_t number;
    uint16_t segment;
};

// The stages' reference: none, the golden table's, or computed here.
enum class Reference : uint8_t { kNone, kGolden, kComputed };

struct ModeContext {
    uint16_t number;
    bool described;                // VBE 01h answered
    ModeInfoBlock info;            // as VBE 01h gave it
    uint16_t width, height, bytesPerLine;
    uint8_t bitsPerPixel, bytesPerPixel;  // bytes 0 below 8 bits per pixel
    uint32_t windowBytes, granuleBytes, pageBytes;
    WindowRef write, read;         // the windows the checks write and read through
    uint16_t position[2];          // where windows A and B stand, kUnknownPosition unknown
    uint16_t have;                 // Need bits met
    const char* noPixels;          // why kNeedPixels is not, when it is not
    const char* noLinear;          // why the linear buffer was not checked, when it was not
    uint32_t stageCrc[3];
    uint32_t topCrc[3];            // each stage's first TopRows() rows
    uint32_t linearCrc[3];         // each stage read back through the linear buffer
    uint16_t linearStages;         // stages read back so
    bool topOnly;                  // read those rows of a stage only
    uint16_t stages;               // stages drawn
    bool firstStageRight;          // stage 1 passed (or is unverified)
    uint32_t readTicks;            // the last page read-back, in timer ticks
    Reference reference;           // where referenceCrc comes from
    uint32_t referenceCrc[3];      // the CRCs the stages must show
};
extern ModeContext mode;

// The rows the scan-line check draws and reads again: a quarter of the page,
// as more would cost more than a mode's budget (a wrong line shows in the
// second row already).
inline uint16_t TopRows() { return uint16_t(mode.height / 4); }
