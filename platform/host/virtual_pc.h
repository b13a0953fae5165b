// The virtual PC that the program runs on under Linux: adapter, BIOS,
// keyboard, clock and speaker, plus what it records of a run (snapshots,
// sound, per-stage counts).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "adapter.h"
#include "bios.h"
#include "keyboard.h"
#include "options.h"
#include "sound.h"

// Window moves and BIOS calls of one stage: from the mode switch, or the end
// of the previous stage, to a key wait in a graphics mode.
struct StageCounts {
    uint32_t windowMoves = 0;
    std::map<uint32_t, uint32_t> calls;
};

class VirtualPc {
public:
    VirtualPc(const HostOptions& options, ModeTable table);
    ~VirtualPc();

    HostOptions options;
    Adapter adapter;
    Keyboard keyboard;
    Bios bios;
    Clock clock;
    Speaker speaker;

    // At every key wait: in a graphics mode it ends a stage.
    void BeforeKeyWait();
    // Writes what the run recorded, restores the terminal and ends the process.
    [[noreturn]] void Exit(int status);

    const std::vector<StageCounts>& Stages() const { return stages_; }

private:
    StageCounts CountsNow() const;

    StageCounts mark_;
    std::vector<StageCounts> stages_;
};

// The one virtual PC of the process.
VirtualPc& Pc();

// "stage 1: 9 window moves; BIOS calls: 4F02h x1, 4F05h x9"
std::string FormatStage(size_t number, const StageCounts& counts);
// One line a mode: number, size, depth, bytes per line, window geometry.
std::string FormatModeTable(const Adapter& adapter);
