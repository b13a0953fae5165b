// dctest on Linux: the test program on a virtual PC.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "../../../run/driver.h"
#include "check_command.h"
#include "compare.h"
#include "frontend/display_window.h"
#include "options.h"
#include "reference.h"
#include "virtual_pc/faults.h"
#include "virtual_pc/virtual_pc.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "compare") return RunCompare(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "check") return RunCheckCommand(argc - 1, argv + 1);
    HostOptions options;
    std::string message;
    switch (ParseOptions(argc, argv, options, message)) {
        case OptionsResult::kDone:
            std::fputs(message.c_str(), stdout);
            return 0;
        case OptionsResult::kBad:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        case OptionsResult::kRun:
            break;
    }

    ModeTable table;
    if (!LoadModeTable(options, table, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    int inputFd = STDIN_FILENO;
    if (!options.referenceMode.empty()) {
        inputFd = PrepareReference(options, message);
        if (inputFd < 0) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        }
    }
    VirtualPc pc(options.pc, std::move(table), inputFd);
    if (options.listModes) {
        std::fputs(FormatModeTable(pc.adapter).c_str(), stdout);
        return 0;
    }
    std::vector<uint16_t> drawn;
    if (!options.referenceMode.empty()) drawn.push_back(ReferenceModeNumber(options));
    for (const std::string& line : UnseenFaults(options.pc, pc.adapter, drawn, FaultViewer::kScreen)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    bool dirCreated = false;
    if (!options.pc.snapshotDir.empty()) {
        // --reference checks its mode first, so that a refused one leaves nothing behind.
        if (!options.referenceMode.empty()) CheckReferenceMode(pc, options);
        dirCreated = mkdir(options.pc.snapshotDir.c_str(), 0777) == 0;
        struct stat info;
        if (stat(options.pc.snapshotDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "dctest: %s: cannot create %s\n",
                         options.referenceMode.empty() ? "--snapshots" : "--out", options.pc.snapshotDir.c_str());
            return 2;
        }
    }
    if (!options.referenceMode.empty()) RunReference(pc, options, dirCreated);
    if (!options.pc.headless) {
        std::string why;
        if (OpenDisplay(why)) {
            int status = RunInWindow(pc, RunProgram, why);
            if (status >= 0) pc.Exit(status);
        }
        std::fprintf(stderr, "dctest: no window (%s); running headless\n", why.c_str());
        pc.options.headless = true;
    }
    RunProgram();
    pc.Exit(0);
}
