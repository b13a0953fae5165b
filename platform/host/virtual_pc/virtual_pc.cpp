#include "virtual_pc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "screen.h"
#include "tools/png_file.h"

static VirtualPc* thePc = nullptr;

VirtualPc& Pc() { return *thePc; }

VirtualPc::VirtualPc(const PcOptions& options_, ModeTable table, int inputFd)
    : options(options_),
      adapter(std::move(table), options_.geometry),
      keyboard(inputFd),
      bios(adapter, &keyboard),
      clock(options_.fast) {
    thePc = this;
    bios.noVbe = options.noVbe;
    bios.failures = options.failures;
    bios.faults = options.biosFaults;
    adapter.faults = options.faults;
    startMode_ = adapter.CurrentModeNumber();
    bios.onModeSet = [this](uint16_t mode) {
        mark_ = CountsNow();
        // A mode below 100h (the text mode, or a listed VGA graphics mode) clears the text.
        if ((mode & 0x7FFF) < 0x100 && !(mode & kModeKeepMemory)) text.Clear();
    };
    keyboard.echo = [this](const std::string& typed) {
        if (!adapter.InGraphicsMode()) text.Write(typed);
    };
    InstallBios(&bios);
    InstallTerminalGuard(keyboard);
}

VirtualPc::~VirtualPc() {
    InstallBios(nullptr);
    thePc = nullptr;
}

StageCounts VirtualPc::CountsNow() const {
    StageCounts counts;
    counts.windowMoves = adapter.windowMoves;
    counts.calls = bios.calls;
    return counts;
}

void VirtualPc::BeforeKeyWait() {
    if (!adapter.InGraphicsMode()) return;
    StageCounts now = CountsNow();
    StageCounts stage;
    stage.windowMoves = now.windowMoves - mark_.windowMoves;
    for (const auto& [function, count] : now.calls) {
        uint32_t before = mark_.calls.count(function) ? mark_.calls.at(function) : 0;
        if (count > before) stage.calls[function] = count - before;
    }
    stages_.push_back(stage);
    mark_ = now;

    if (!options.snapshotDir.empty() && !writeFailed_) {
        adapter.CommitStores();
        RgbImage image;
        std::string path = options.snapshotDir + "/stage-" + std::to_string(stages_.size()) + ".png";
        if (RenderScreen(adapter, image) && !WritePng(path, image)) {
            // Said once; the run goes on, and ends with status 1.
            std::fprintf(stderr, "dctest: cannot write %s\n", path.c_str());
            unlink(path.c_str());
            writeFailed_ = true;
        }
    }
}

void VirtualPc::RequestStop() {
    stopRequested_ = true;
    keyboard.Stop();
}

void VirtualPc::EndIfStopped() {
    if (!stopRequested_) return;
    adapter.SetMode(startMode_);
    std::fprintf(stderr, "dctest: the window was closed; the run stopped\n");
    Exit(1);
}

void VirtualPc::Exit(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dctest: cannot write standard output\n");
        writeFailed_ = true;
    }
    if (writeFailed_ && status == 0) status = 1;
    if (beforeExit) status = beforeExit(status);
    keyboard.RestoreTerminal();
    if (!options.wavPath.empty()) {
        uint64_t end = clock.NowUs();
        if (!WriteWav(options.wavPath, speaker.Tones(end), end)) {
            std::fprintf(stderr, "dctest: cannot write %s\n", options.wavPath.c_str());
            unlink(options.wavPath.c_str());
            writeFailed_ = true;
        }
    }
    if (writeFailed_ && status == 0) status = 1;
    // A hint for a person at a terminal, not for a script reading the errors.
    if (options.headless && options.snapshotDir.empty() && !stages_.empty() && isatty(STDERR_FILENO)) {
        std::fprintf(stderr,
                     "dctest: the screens of %zu stages were not saved; --snapshots DIR writes them as "
                     "DIR/stage-N.png\n",
                     stages_.size());
    }
    if (options.stats) {
        for (size_t i = 0; i < stages_.size(); ++i) {
            std::fprintf(stderr, "%s\n", FormatStage(i + 1, stages_[i]).c_str());
        }
    }
    std::fflush(stderr);
    std::exit(status);
}

std::string FormatStage(size_t number, const StageCounts& counts) {
    char head[64];
    std::snprintf(head, sizeof head, "stage %zu: %u window moves; BIOS calls:", number,
                  unsigned(counts.windowMoves));
    std::string line = head;
    const char* separator = " ";
    for (const auto& [key, count] : counts.calls) {
        char item[48];
        uint16_t function = uint16_t(key);
        if ((key >> 16) == 0x10) {
            std::snprintf(item, sizeof item, "%s%04Xh x%u", separator, function, unsigned(count));
        } else {
            std::snprintf(item, sizeof item, "%sINT %02Xh/%02Xh x%u", separator, unsigned(key >> 16),
                          unsigned(function >> 8), unsigned(count));
        }
        line += item;
        separator = ", ";
    }
    return line;
}

std::string FormatModeTable(const Adapter& adapter) {
    char line[128];
    std::snprintf(line, sizeof line, "%-4s  %-10s %4s  %10s  %6s  %11s  %s\n", "mode", "size", "bits",
                  "bytes/line", "window", "granularity", "segment");
    std::string text = line;
    for (const VideoMode& mode : adapter.Modes()) {
        char size[16];
        std::snprintf(size, sizeof size, "%ux%u", unsigned(mode.width), unsigned(mode.height));
        std::snprintf(line, sizeof line, "%03Xh  %-10s %4u  %10u  %3u KB  %8u KB  %04Xh\n",
                      unsigned(mode.number), size, unsigned(mode.bitsPerPixel),
                      unsigned(adapter.BytesPerLine(mode)), unsigned(adapter.WindowKb(mode)),
                      unsigned(adapter.GranularityKb(mode)), unsigned(mode.segment));
        text += line;
    }
    std::snprintf(line, sizeof line, "video memory %u KB\n", unsigned(adapter.MemorySize() / 1024));
    return text + line;
}
