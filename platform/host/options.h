// The options of the virtual PC. The program itself reads none.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "adapter.h"
#include "bios.h"

struct HostOptions {
    bool headless = false;
    bool fast = false;
    bool listModes = false;
    bool stats = false;
    std::string snapshotDir;
    std::string wavPath;
    std::string modesPath;
    AdapterGeometry geometry;
    bool memoryGiven = false;
    bool noVbe = false;
    std::vector<VbeFailure> failures;
    bool mute = false;
    // --reference MODE --out DIR: the mode's stage images, as typed at the prompt.
    std::string referenceMode;
    std::string outDir;
};

enum class OptionsResult { kRun, kDone, kBad };

// kDone after --help or --version (printed to out); kBad with a one-line
// message in out.
OptionsResult ParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& out);
