// The faults --fault gives the virtual PC: one row each, with what it does
// and where it can show.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "virtual_pc.h"

// Who looks: the self-check reads memory back through the windows; a run of
// the program is looked at in its snapshots and window.
enum class FaultViewer { kSelfCheck, kScreen };

struct FaultRow {
    const char* name;
    const char* description;  // one line of --help, at most 50 characters
    void (*enable)(PcOptions& options);
    // Whether mode can show the fault to viewer; null: every mode can.
    bool (*shows)(const Adapter& adapter, const VideoMode& mode, FaultViewer viewer);
    const char* unseen;  // why it cannot show where shows says no mode does
};

extern const FaultRow kFaultRows[];
extern const size_t kFaultRowCount;

const FaultRow* FindFault(const std::string& name);

// One line for each fault named in options that none of modes (every mode
// of the table when empty) can show to viewer.
std::vector<std::string> UnseenFaults(const PcOptions& options, const Adapter& adapter,
                                      const std::vector<uint16_t>& modes, FaultViewer viewer);
