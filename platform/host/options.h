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
};

enum class OptionsResult { kRun, kDone, kBad };

// kDone after --help or --version (printed to out); kBad with a one-line
// message in out.
OptionsResult ParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& out);
