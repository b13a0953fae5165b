#include "display_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../../display/display.h"
#include "../../../display/display_platform.h"
#include "frontend/display_window.h"
#include "mode_words.h"
#include "options.h"
#include "png_file.h"
#include "virtual_pc/faults.h"
#include "virtual_pc/screen.h"
#include "virtual_pc/virtual_pc.h"

namespace {

const char kUsage[] =
    "Usage: dctest display [MODE ...] [--out DIR] [virtual PC options]\n"
    "Runs DISPLAY on the virtual PC: in each mode (hexadecimal; without one, every\n"
    "mode of the table) the picture with the display start moved one line down\n"
    "and 8 pixels right and, at 8 bits, with a palette loaded through 4F09 and one\n"
    "written through the DAC's ports; a key wait each, as on DOS. --out DIR writes\n"
    "each case's screen as DIR/MODEh.CASE.png (DIR is made if missing): what a\n"
    "correct adapter shows. The virtual PC's options (dctest --help) apply,\n"
    "--fault among them. Exit status 0 every case shown or skipped, 1 a case\n"
    "failed or a picture was not written, 2 bad usage, 4 nothing shown.\n";

// The virtual PC's options that have no use here.
const char* const kNotForDisplay[] = {"--snapshots", "--wav", "--stats", "--reference", "--list-modes"};

DisplayOptions displayOptions;
std::string outDir;
bool writeFailed = false;

int Bad(const std::string& message) {
    std::fprintf(stderr, "dctest display: %s\n", message.c_str());
    return kDisplayUnusable;
}

bool Refused(const std::string& name) {
    for (const char* refused : kNotForDisplay) {
        if (name == refused) return true;
    }
    return false;
}

void Program() {
    int status = RunDisplay(displayOptions);
    Pc().Exit(writeFailed && status == kDisplayShown ? kDisplayFailed : status);
}

}  // namespace

void ScreenReady(const char* id) {
    if (outDir.empty() || writeFailed) return;
    VirtualPc& pc = Pc();
    pc.adapter.CommitStores();
    RgbImage image;
    std::string path = outDir + "/" + id + ".png";
    if (!RenderScreen(pc.adapter, image) || !WritePng(path, image)) {
        // Said once; the run goes on and ends with status 1.
        std::fprintf(stderr, "dctest display: cannot write %s\n", path.c_str());
        unlink(path.c_str());
        writeFailed = true;
    }
}

int RunDisplayCommand(int argc, char** argv) {
    std::vector<const char*> rest = {"dctest"};
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // --option=value is the same as --option value, as for every option.
        std::string name = word, attached;
        bool hasAttached = false;
        size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = word.substr(0, equals), attached = word.substr(equals + 1), hasAttached = true;
        }
        if (name == "--out") {
            outDir = hasAttached ? attached : i + 1 < argc ? argv[++i] : "";
            if (outDir.empty()) return Bad("--out needs a folder");
        } else if (word == "--help") {
            std::fputs(kUsage, stdout);
            return HelpWritten("dctest display");
        } else if (Refused(name)) {
            return Bad(name + " does not apply to display (see --help)");
        } else if (word.empty() || word[0] != '-') {
            DisplayOptions& d = displayOptions;
            std::string wrong = AddModeWord(word, d.modes, d.modeCount, DisplayOptions::kMaxModes);
            if (!wrong.empty()) return Bad(wrong);
        } else {
            rest.push_back(argv[i]);
            if (!hasAttached && OptionTakesValue(name) && i + 1 < argc) rest.push_back(argv[++i]);
        }
    }

    HostOptions options;
    ModeTable table;
    switch (TakeOptions(int(rest.size()), rest.data(), options, table)) {
        case OptionsResult::kDone:
            return HelpWritten("dctest display");
        case OptionsResult::kBad:
            return kDisplayUnusable;
        case OptionsResult::kRun:
            break;
    }
    struct stat info;
    if (!outDir.empty() && mkdir(outDir.c_str(), 0777) != 0 &&
        !(errno == EEXIST && stat(outDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        return Bad("--out: cannot make " + outDir + ": " + std::strerror(errno));
    }
    options.pc.mute = true;  // the program plays no tones
    VirtualPc pc(options.pc, std::move(table));
    std::vector<uint16_t> shown(displayOptions.modes, displayOptions.modes + displayOptions.modeCount);
    for (const std::string& line : UnseenFaults(options.pc, pc.adapter, shown, FaultViewer::kDisplay)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!options.pc.headless) {
        std::string why;
        if (OpenDisplay(why)) {
            int status = RunInWindow(pc, Program, why);
            if (status >= 0) pc.Exit(status);
        }
        std::fprintf(stderr, "dctest: no window (%s); running headless\n", why.c_str());
        pc.options.headless = true;
    }
    Program();
    return kDisplayFailed;  // Program ends the process
}
