// The options of the virtual PC. The program itself reads none.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "virtual_pc/virtual_pc.h"

struct HostOptions {
    PcOptions pc;
    bool listModes = false;
    std::string modesPath;
    bool memoryGiven = false;
    // --reference MODE --out DIR: the mode's stage images, as typed at the prompt.
    std::string referenceMode;
    std::string outDir;
};

enum class OptionsResult { kRun, kDone, kBad };

// kDone after --help or --version (printed to out); kBad with a one-line
// message in out.
OptionsResult ParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& out);
