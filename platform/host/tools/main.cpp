// dctest on Linux: the test program on a virtual PC.
#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "../../../run/driver.h"
#include "check_command.h"
#include "compare.h"
#include "display_command.h"
#include "gopcheck_command.h"
#include "frontend/display_window.h"
#include "options.h"
#include "reference.h"
#include "virtual_pc/faults.h"
#include "virtual_pc/virtual_pc.h"

namespace {

// Where the first word that is neither an option nor an option's value
// stands (0: none), so that a subcommand after options is found.
int FirstWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.compare(0, 2, "--") != 0) return i;
        if (word.find('=') == std::string::npos && OptionTakesValue(word)) ++i;
    }
    return 0;
}

int Written(int status) { return ::Written(status, "dctest", 1); }

}  // namespace

// Makes the folder path and its missing parents, as mkdir -p does; the ones
// made go to made, outermost first. True when path is a folder then.
static bool MakeFolders(const std::string& path, std::vector<std::string>& made) {
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), 0777) == 0) made.push_back(part);
        if (end == std::string::npos) break;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "compare") return RunCompare(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "check") return RunCheckCommand(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "display") return RunDisplayCommand(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "gopcheck") return RunGopCheckCommand(argc - 1, argv + 1);
    int word = FirstWord(argc, argv);
    if (word > 1 && (std::string(argv[word]) == "check" || std::string(argv[word]) == "display")) {
        // "dctest --modes F check 111": the virtual PC's options go along.
        std::vector<char*> args = {argv[word]};
        for (int i = 1; i < argc; ++i) {
            if (i != word) args.push_back(argv[i]);
        }
        bool check = std::string(argv[word]) == "check";
        return check ? RunCheckCommand(int(args.size()), args.data()) : RunDisplayCommand(int(args.size()), args.data());
    }
    if (word > 1 && std::string(argv[word]) == "compare") {
        std::fprintf(stderr, "dctest: compare takes none of the virtual PC's options and goes first: "
                             "dctest compare CAPTURE REFERENCE --depth N\n");
        return 2;
    }
    HostOptions options;
    ModeTable table;
    switch (TakeOptions(argc, argv, options, table)) {
        case OptionsResult::kDone:
            return HelpWritten("dctest");
        case OptionsResult::kBad:
            return 2;
        case OptionsResult::kRun:
            break;
    }
    std::string message;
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
        return Written(0);
    }
    std::vector<uint16_t> drawn;
    if (!options.referenceMode.empty()) drawn.push_back(ReferenceModeNumber(options));
    for (const std::string& line : UnseenFaults(options.pc, pc.adapter, drawn, FaultViewer::kScreen)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::vector<std::string> madeFolders;
    if (!options.pc.snapshotDir.empty()) {
        // --reference checks its mode first, so that a refused one leaves nothing behind.
        if (!options.referenceMode.empty()) CheckReferenceMode(pc, options);
        if (!MakeFolders(options.pc.snapshotDir, madeFolders)) {
            for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder) rmdir(folder->c_str());
            std::fprintf(stderr, "dctest: %s: cannot create %s\n",
                         options.referenceMode.empty() ? "--snapshots" : "--out", options.pc.snapshotDir.c_str());
            return 2;
        }
    }
    if (!options.referenceMode.empty()) RunReference(pc, options, madeFolders);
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
