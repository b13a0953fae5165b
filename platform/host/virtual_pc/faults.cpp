#include "faults.h"

#include <algorithm>

namespace {

using Viewer = FaultViewer;

uint32_t PageBytes(const Adapter& adapter, const VideoMode& mode) {
    return uint32_t(adapter.BytesPerLine(mode)) * mode.height;
}

// The first position the program or the check moves to beyond 0: the next
// granule for the check, the next window for the program's drawing.
uint32_t FirstMove(const Adapter& adapter, const VideoMode& mode, Viewer viewer) {
    uint32_t kb = viewer == Viewer::kSelfCheck ? adapter.GranularityKb(mode) : adapter.WindowKb(mode);
    return kb * 1024;
}

bool SelfCheckOnly(const Adapter&, const VideoMode&, Viewer viewer) { return viewer == Viewer::kSelfCheck; }

}  // namespace

const FaultRow kFaultRows[] = {
    {"window-off-by-one", "window positions above 0 land one granule on",
     [](PcOptions& o) { o.faults.windowOffByOne = true; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         // Read back through the same window a shift agrees with itself; the
         // next granule seen through a window spanning two shows it.
         if (v == Viewer::kSelfCheck && a.GranularityKb(m) >= a.WindowKb(m)) return false;
         return PageBytes(a, m) > FirstMove(a, m, v);
     },
     "through one window of one granule a shifted window reads back what it wrote; give --granularity-kb "
     "below the window size"},
    {"granularity-64k", "a window unit moves 64 KB, whatever is reported",
     [](PcOptions& o) { o.faults.moveKb = 64; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         return a.GranularityKb(m) != 64 && PageBytes(a, m) > FirstMove(a, m, v);
     },
     "it changes nothing where the granularity is 64 KB; give --granularity-kb below 64"},
    {"mirror-1m", "video memory repeats above 1 MB",
     [](PcOptions& o) { o.faults.mirrorKb = o.faults.mirrorKb ? std::min<uint32_t>(o.faults.mirrorKb, 1024) : 1024; },
     [](const Adapter& a, const VideoMode& m, Viewer) { return PageBytes(a, m) > 1024 * 1024; },
     "no page reaches above 1 MB"},
    {"drop-24-straddle", "24 bits: a byte at each window-size multiple lost",
     [](PcOptions& o) { o.faults.dropStraddleByte = true; },
     [](const Adapter& a, const VideoMode& m, Viewer) {
         return m.bitsPerPixel == 24 && PageBytes(a, m) > uint32_t(a.WindowKb(m)) * 1024;
     },
     "no 24-bit page spans more than one window"},
    {"drop-low-green", "at 16 bits the lowest green bit is not stored", [](PcOptions& o) { o.faults.dropLowGreen = true; },
     [](const Adapter&, const VideoMode& m, Viewer) { return m.bitsPerPixel == 16; }, "no mode has 16 bits"},
    {"bios-changes-bp", "BP comes back changed from every VBE call", [](PcOptions& o) { o.biosFaults.changesBp = true; },
     SelfCheckOnly, "the program does not look at BP"},
    {"window-not-at-0-after-set", "after 4F02 window A shows granule 1 until moved",
     [](PcOptions& o) { o.faults.windowNotAtZero = true; }, nullptr, ""},
    {"vbe-never-returns", "4F06 BL=03h never returns",
     [](PcOptions& o) { o.biosFaults.scanLineMaxHangs = true; }, SelfCheckOnly, "the program does not call 4F06"},
    {"vbe-divides-by-zero", "4F06 BL=03h raises a divide error (taken back)",
     [](PcOptions& o) { o.biosFaults.scanLineMaxDivides = true; }, SelfCheckOnly, "the program does not call 4F06"},
    {"window-off-after-plain-set", "4F02 without bit 15 leaves window A at granule 1",
     [](PcOptions& o) { o.faults.windowOffAfterPlainSet = true; }, nullptr, ""},
    {"window-b-absent-but-claimed", "4F01 claims a window B the mode does not have",
     [](PcOptions& o) { o.faults.claimWindowB = true; },
     [](const Adapter&, const VideoMode& m, Viewer v) { return v == Viewer::kSelfCheck && !(m.winBAttributes & 1); },
     "every mode has a window B, or the program draws through window A only"},
    {"winfunc-moves-other-window", "the window function moves window B for A, A for B",
     [](PcOptions& o) { o.faults.windowFunctionSwapsWindows = true; }, SelfCheckOnly,
     "the program moves its window through 4F05 only"},
    {"scanline-max-wrong", "4F06 gives the scan lines of the mode's own line",
     [](PcOptions& o) { o.faults.scanLineMaxWrong = true; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         // A wider line must fit, and give fewer lines than the mode's own.
         uint32_t own = a.BytesPerLine(m);
         uint32_t memory = a.MemorySize() / (m.memoryModel == 3 ? 4 : 1);
         return v == Viewer::kSelfCheck && own != 0 && uint64_t(own) * 2 * m.height <= memory;
     },
     "no mode has room for a line twice its own, or the program does not call 4F06"},
    {"display-start-get-garbage", "4F07 get answers the start in bytes, not CX, DX",
     [](PcOptions& o) { o.faults.displayStartGarbage = true; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         return v == Viewer::kSelfCheck && PageBytes(a, m) + a.BytesPerLine(m) <= a.MemorySize();
     },
     "no mode has room to start one line down, or the program does not call 4F07"},
    {"info-block-overrun", "4F00 writes 16 bytes past 512 of its buffer",
     [](PcOptions& o) { o.biosFaults.infoBlockOverrun = true; }, SelfCheckOnly,
     "the program's own 256-byte buffer takes no more"},
    {"list-without-end", "the mode list has no FFFFh within 256 entries",
     [](PcOptions& o) { o.biosFaults.listWithoutEnd = true; }, SelfCheckOnly, "the program does not read the list"},
    {"listed-mode-refused", "the list carries a mode number 4F01 refuses",
     [](PcOptions& o) { o.biosFaults.listsRefusedMode = true; }, SelfCheckOnly, "the program does not read the list"},
    {"masks-disagree", "16-bit modes report 5:5:5 colour fields",
     [](PcOptions& o) { o.faults.masksDisagree = true; },
     [](const Adapter&, const VideoMode& m, Viewer v) { return v == Viewer::kSelfCheck && m.bitsPerPixel == 16; },
     "no mode has 16 bits, or the program does not read the colour fields"},
    {"ivt-changed", "4F02 changes the vector of INT 6Dh",
     [](PcOptions& o) { o.biosFaults.ivtChanged = true; }, SelfCheckOnly,
     "the program does not read the vector table"},
    {"bda-reserved-written", "4F02 writes 40:B9h, a reserved byte",
     [](PcOptions& o) { o.biosFaults.bdaReservedWritten = true; }, SelfCheckOnly,
     "the program does not read the BIOS data area"},
    {"bda-field-written", "4F02 changes 40:8Bh, the floppy's data rate",
     [](PcOptions& o) { o.biosFaults.bdaFieldWritten = true; }, SelfCheckOnly,
     "the program does not read the BIOS data area"},
    {"lfb-window-disagree", "the linear buffer shows memory 64 KB past the window",
     [](PcOptions& o) { o.faults.linearShifted = true; },
     [](const Adapter&, const VideoMode& m, Viewer v) { return v == Viewer::kSelfCheck && Adapter::HasLinearBuffer(m); },
     "no mode has a linear frame buffer, or the program draws through the window only"},
    {"lfb-silent", "nothing answers at PhysBasePtr",
     [](PcOptions& o) { o.faults.linearSilent = true; },
     [](const Adapter&, const VideoMode& m, Viewer v) { return v == Viewer::kSelfCheck && Adapter::HasLinearBuffer(m); },
     "no mode has a linear frame buffer, or the program draws through the window only"},
    {"memory-mirrors-above-4m", "video memory repeats above 4 MB",
     [](PcOptions& o) { o.faults.mirrorKb = o.faults.mirrorKb ? std::min<uint32_t>(o.faults.mirrorKb, 4096) : 4096; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         // The self-check reads all of the memory; the program its pages.
         return v == Viewer::kSelfCheck ? a.MemorySize() > 4096u * 1024 : PageBytes(a, m) > 4096u * 1024;
     },
     "nothing lies above 4 MB; give --memory-kb above 4096"},
    {"dac-width-ignored", "4F08 reports an 8-bit DAC, which keeps 6 bits",
     [](PcOptions& o) { o.faults.dacWidthIgnored = true; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         return v != Viewer::kScreen && (VbeCapabilities(a.Table()) & 1) && m.bitsPerPixel == 8;
     },
     "the DAC cannot switch, no mode has 8 bits, or the program leaves the DAC alone"},
    {"palette-get-stale", "4F09 gets the palette as it was before its last set",
     [](PcOptions& o) { o.biosFaults.paletteGetStale = true; },
     [](const Adapter&, const VideoMode& m, Viewer v) { return v != Viewer::kScreen && m.bitsPerPixel == 8; },
     "no mode has 8 bits, or the program does not call 4F09"},
    {"display-start-ignored", "4F07 sets and gets the start, but the screen stays",
     [](PcOptions& o) { o.faults.displayStartIgnored = true; },
     [](const Adapter& a, const VideoMode& m, Viewer v) {
         // DISPLAY moves the start where two lines below the screen fit.
         return v == Viewer::kDisplay && PageBytes(a, m) + 2 * a.BytesPerLine(m) <= a.MemorySize();
     },
     "memory read back cannot show where the screen starts, and DCTEST never moves it; dctest display "
     "does where two lines below a screen fit the memory"},
    {"pmtable-list-without-end", "4F0A's port list has no FFFFh end in the table",
     [](PcOptions& o) { o.biosFaults.pmListWithoutEnd = true; }, SelfCheckOnly, "the program does not call 4F0A"},
};
const size_t kFaultRowCount = sizeof kFaultRows / sizeof kFaultRows[0];

const FaultRow* FindFault(const std::string& name) {
    for (const FaultRow& row : kFaultRows) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

std::vector<std::string> UnseenFaults(const PcOptions& options, const Adapter& adapter,
                                      const std::vector<uint16_t>& modes, FaultViewer viewer) {
    std::vector<std::string> lines;
    for (const std::string& name : options.faultNames) {
        const FaultRow* row = FindFault(name);
        if (row == nullptr || row->shows == nullptr) continue;
        bool shown = false;
        for (const VideoMode& mode : adapter.Modes()) {
            bool looked = modes.empty() ? mode.number >= 0x100 : false;
            for (uint16_t number : modes) looked = looked || adapter.Find(number) == &mode;
            shown = shown || (looked && !mode.refused && row->shows(adapter, mode, viewer));
        }
        if (!shown) lines.push_back("dctest: --fault " + name + " cannot show here: " + row->unseen);
    }
    return lines;
}
