// The virtual PC that the program runs on under Linux: adapter, BIOS,
// keyboard, clock and speaker, plus what it records of a run (snapshots,
// sound, per-stage counts).
#pragma once
#include <stdint.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "adapter.h"
#include "bios.h"
#include "keyboard.h"
#include "sound.h"
#include "text_screen.h"

// How the virtual PC is set up and what it records of a run.
struct PcOptions {
    bool headless = false;
    bool fast = false;      // delays advance a virtual clock instead of sleeping
    bool mute = false;
    bool stats = false;     // window moves and BIOS calls per stage, at exit
    std::string snapshotDir;  // the screen at each stage end, as stage-N.png
    std::string wavPath;
    AdapterGeometry geometry;
    bool noVbe = false;
    std::vector<VbeFailure> failures;
    AdapterFaults faults;
    BiosFaults biosFaults;
    std::vector<std::string> faultNames;  // as given to --fault
    // Memory free for dctest check's computed reference, as DOS's free
    // conventional memory is for DCCHECK's.
    uint32_t freeKb = 384;
};

// Window moves and BIOS calls of one stage: from the mode switch, or the end
// of the previous stage, to a key wait in a graphics mode.
struct StageCounts {
    uint32_t windowMoves = 0;
    std::map<uint32_t, uint32_t> calls;
};

class VirtualPc {
public:
    // Keys and the reply come from inputFd.
    VirtualPc(const PcOptions& options, ModeTable table, int inputFd = STDIN_FILENO);
    ~VirtualPc();

    PcOptions options;
    Adapter adapter;
    Keyboard keyboard;
    Bios bios;
    Clock clock;
    Speaker speaker;
    // What the program printed in the text mode; a text mode set clears it.
    TextScreen text;
    // When set, console output goes here instead of standard output.
    std::string* consoleCapture = nullptr;
    // How a drawing stage ends; empty: DCTEST's tone signal and key wait.
    std::function<void()> endStage;
    // Runs first in Exit and gives the status to end with.
    std::function<int(int status)> beforeExit;

    // At every key wait: in a graphics mode it ends a stage.
    void BeforeKeyWait();
    // Writes what the run recorded, restores the terminal and ends the process;
    // a status of 0 becomes 1 when something asked for could not be written.
    [[noreturn]] void Exit(int status);

    // From the window, on any thread: the run is to end. Waits for keys
    // return at once.
    void RequestStop();
    // On the program's thread, at each service: after RequestStop, restores
    // the start mode and ends with status 1.
    void EndIfStopped();

    const std::vector<StageCounts>& Stages() const { return stages_; }

private:
    StageCounts CountsNow() const;

    std::atomic<bool> stopRequested_{false};
    bool writeFailed_ = false;  // a snapshot, the sound or standard output
    uint16_t startMode_;
    StageCounts mark_;
    std::vector<StageCounts> stages_;
};

// The one virtual PC of the process.
VirtualPc& Pc();

// "stage 1: 9 window moves; BIOS calls: 4F02h x1, 4F05h x9"
std::string FormatStage(size_t number, const StageCounts& counts);
// One line a mode: number, size, depth, bytes per line, window geometry.
std::string FormatModeTable(const Adapter& adapter);
