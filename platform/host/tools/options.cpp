#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "../../common/hex_reply.h"
#include "regular_file.h"
#include "virtual_pc/faults.h"

#ifndef DCTEST_VERSION
#define DCTEST_VERSION "0.1.0"
#endif

namespace {

const char kUsageHead[] =
    "Usage: dctest [OPTION]...\n"
    "Runs the direct-colour VESA mode test on a virtual PC. The program asks for a\n"
    "mode number in hexadecimal and waits for keys; pipe them in to script a run.\n"
    "\n"
    "  --headless            no window (without a display there is none anyway)\n"
    "  --mute                no sound in the window\n"
    "  --fast                delays advance a virtual clock instead of sleeping\n"
    "  --snapshots DIR       write the screen at each key wait in a graphics mode\n"
    "                        as DIR/stage-N.png\n"
    "  --wav FILE            write what the speaker played as a 48 kHz WAV\n"
    "  --stats               print window moves and BIOS calls per stage at the end\n"
    "  --window-kb N         window size for every mode, over a mode table's own:\n"
    "                        1, 2, 4 ... 64 (default 64)\n"
    "  --granularity-kb N    window granularity for every mode, over a mode table's\n"
    "                        own, dividing the window (default: the window size)\n"
    "  --memory-kb N         video memory (default 4096)\n"
    "  --free-kb N           memory free for dctest check to compute a reference\n"
    "                        where it knows none, 0 to 640 (default 384)\n"
    "  --modes FILE          replace the mode table (one mode a line:\n"
    "                        MODE WIDTH HEIGHT BITS [bpl= win= gran= seg= attr= ...],\n"
    "                        or the lines of a BIOS probe; see man dctest)\n"
    "  --no-vbe              every VBE call fails\n"
    "  --fail-vbe FN[:N]     VBE function FN (00..0A, hex) fails at its N-th call,\n"
    "                        or at every call without N; repeatable\n"
    "  --list-modes          print the mode table and exit\n"
    "  --fault NAME          a fault of real cards, to prove dctest check sees it;\n"
    "                        repeatable (the names below)\n"
    "  --reference MODE --out DIR\n"
    "                        write the three test images of MODE (hex) as\n"
    "                        DIR/stage-1.png to stage-3.png, with no dialogue\n"
    "  --help, --version\n"
    "\n"
    "Every option takes its value also as --option=value.\n"
    "\n"
    "Faults (--fault NAME):\n";

const char kUsageTail[] =
    "\n"
    "       dctest compare CAPTURE.png REFERENCE.png --depth 15|16|24 [--diff FILE]\n"
    "       dctest compare CAPTURE-DIR REFERENCE-DIR --depth 15|16|24\n"
    "Compares a capture of the screen with a reference image after cutting both\n"
    "to the depth's component widths (see dctest compare --help).\n"
    "\n"
    "       dctest check [MODE ...] [--log FILE] [--probe FILE] [--quiet] [OPTION]...\n"
    "       dctest check --verify LOG\n"
    "The self-check on the virtual PC: each mode drawn, read back through the\n"
    "window and its checksums compared (see dctest check --help).\n"
    "\n"
    "       dctest display [MODE ...] [--out DIR] [OPTION]...\n"
    "What only the screen shows, a case at a time: the display start moved, a\n"
    "palette loaded through 4F09 and through the DAC's ports (see dctest display\n"
    "--help).\n"
    "\n"
    "Exit status: 0 a normal end; 1 the run did not finish (a failure message of\n"
    "the program, a refused mode, a closed window, a file it could not write);\n"
    "2 bad use or unreadable input.\n";

// Digits only: no blanks, sign or 0x prefix, which strtoul would let through.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& out, int base = 10) {
    if (text.empty() || text.size() > 16) return false;
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') ||
                     (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return false;
    }
    out = std::strtoul(text.c_str(), nullptr, base);
    return out <= max;
}

bool IsPowerOfTwo(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

std::string Usage() {
    std::string text = kUsageHead;
    for (size_t i = 0; i < kFaultRowCount; ++i) {
        std::string name = kFaultRows[i].name;
        text += "  " + name + std::string(name.size() < 27 ? 28 - name.size() : 1, ' ') + kFaultRows[i].description + "\n";
    }
    return text + kUsageTail;
}

}  // namespace

std::string ShownValue(const std::string& text) {
    std::string shown = text.size() <= 40 ? text : text.substr(0, 40) + "...";
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

bool OptionTakesValue(const std::string& option) {
    static const char* const kWithValue[] = {"--snapshots", "--wav", "--window-kb", "--granularity-kb",
                                             "--memory-kb", "--free-kb", "--modes", "--fail-vbe", "--fault",
                                             "--reference", "--out"};
    for (const char* name : kWithValue) {
        if (option == name) return true;
    }
    return false;
}

OptionsResult ParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& out) {
    bool granularityGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // --option=value is the same as --option value.
        std::string attached;
        bool hasAttached = false;
        size_t equals = option.find('=');
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            attached = option.substr(equals + 1);
            option.erase(equals);
            hasAttached = true;
        }
        bool valueTaken = false;
        auto value = [&](std::string& into) {
            valueTaken = true;
            if (hasAttached) {
                into = attached;
                return true;
            }
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        auto bad = [&](const std::string& why) {
            out = "dctest: " + why;
            return OptionsResult::kBad;
        };
        std::string text;
        unsigned long n;
        if ((option == "--help" || option == "--version") && hasAttached) {
            return bad(option + " takes no value");
        }
        if (option == "--help") {
            out = Usage();
            return OptionsResult::kDone;
        } else if (option == "--version") {
            out = std::string("dctest ") + DCTEST_VERSION + "\n";
            return OptionsResult::kDone;
        } else if (option == "--headless") {
            options.pc.headless = true;
        } else if (option == "--fast") {
            options.pc.fast = true;
        } else if (option == "--stats") {
            options.pc.stats = true;
        } else if (option == "--list-modes") {
            options.listModes = true;
        } else if (option == "--mute") {
            options.pc.mute = true;
        } else if (option == "--reference") {
            uint16_t mode;
            if (!value(text) || text.size() > Keyboard::kMaxLine ||
                ParseHexReply(text.c_str(), uint16_t(text.size()), mode) != HexReply::kNumber) {
                return bad("--reference takes a mode number in hexadecimal, not '" + ShownValue(text) + "'");
            }
            options.referenceMode = text;
        } else if (option == "--out") {
            if (!value(text) || text.empty()) return bad(option + " needs a path");
            options.outDir = text;
        } else if (option == "--no-vbe") {
            options.pc.noVbe = true;
        } else if (option == "--snapshots" || option == "--wav" || option == "--modes") {
            if (!value(text) || text.empty()) return bad(option + " needs a path");
            (option == "--snapshots" ? options.pc.snapshotDir
             : option == "--wav"     ? options.pc.wavPath
                                     : options.modesPath) = text;
        } else if (option == "--window-kb") {
            if (!value(text) || !ParseNumber(text, 64, n) || !IsPowerOfTwo(n)) {
                return bad("--window-kb takes a power of two from 1 to 64, not '" + ShownValue(text) + "'");
            }
            options.pc.geometry.windowKb = uint16_t(n);
            options.pc.geometry.windowGiven = true;
        } else if (option == "--granularity-kb") {
            if (!value(text) || !ParseNumber(text, 64, n) || !IsPowerOfTwo(n)) {
                return bad("--granularity-kb takes a power of two from 1 to 64, not '" + ShownValue(text) + "'");
            }
            options.pc.geometry.granularityKb = uint16_t(n);
            options.pc.geometry.granularityGiven = granularityGiven = true;
        } else if (option == "--memory-kb") {
            if (!value(text) || !ParseNumber(text, 65536, n) || n < 64) {
                return bad("--memory-kb takes a size from 64 to 65536, not '" + ShownValue(text) + "'");
            }
            options.pc.geometry.memoryKb = uint32_t(n);
            options.memoryGiven = true;
        } else if (option == "--free-kb") {
            if (!value(text) || !ParseNumber(text, 640, n)) {
                return bad("--free-kb takes a size from 0 to 640, not '" + ShownValue(text) + "'");
            }
            options.pc.freeKb = uint32_t(n);
        } else if (option == "--fault") {
            if (!value(text)) return bad("--fault needs a name (see --help)");
            const FaultRow* fault = FindFault(text);
            if (fault == nullptr) return bad("unknown fault '" + ShownValue(text) + "' (see --help)");
            fault->enable(options.pc);
            std::vector<std::string>& names = options.pc.faultNames;
            if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
        } else if (option == "--fail-vbe") {
            if (!value(text)) return bad("--fail-vbe needs a function FN[:N]");
            size_t colon = text.find(':');
            unsigned long function, call = 0;
            if (!ParseNumber(text.substr(0, colon), kLastVbeFunction, function, 16) ||
                (colon != std::string::npos &&
                 (!ParseNumber(text.substr(colon + 1), 0xFFFFFFFF, call) || call == 0))) {
                return bad("--fail-vbe takes FN[:N] with FN from 00 to 0A (hex) and N from 1 on, not '" +
                           ShownValue(text) + "'");
            }
            options.pc.failures.push_back(VbeFailure{uint8_t(function), uint32_t(call)});
        } else {
            return bad("unknown option '" + ShownValue(option) + "' (see --help)");
        }
        if (hasAttached && !valueTaken) return bad(option + " takes no value");
    }
    if (options.referenceMode.empty() != options.outDir.empty()) {
        out = "dctest: --reference MODE and --out DIR go together";
        return OptionsResult::kBad;
    }
    if (!options.referenceMode.empty() && !options.pc.snapshotDir.empty()) {
        out = "dctest: --reference writes its images to --out; leave out --snapshots";
        return OptionsResult::kBad;
    }
    if (granularityGiven && options.pc.geometry.granularityKb > options.pc.geometry.windowKb) {
        out = "dctest: --granularity-kb " + std::to_string(options.pc.geometry.granularityKb) +
              " does not divide the " + std::to_string(options.pc.geometry.windowKb) + " KB window";
        return OptionsResult::kBad;
    }
    return OptionsResult::kRun;
}

bool LoadModeTable(HostOptions& options, ModeTable& table, std::string& error) {
    // A mode table is a few KB; a BIOS probe of every mode stays far below this.
    const size_t kMaxModeTableBytes = 1 << 20;
    table = DefaultModeTable();
    if (options.modesPath.empty()) return true;
    std::string text, why;
    if (!ReadRegularFile(options.modesPath, kMaxModeTableBytes, text, why)) {
        error = "dctest: --modes: cannot read " + options.modesPath + ": " + why;
        return false;
    }
    if (!ParseModeTable(text, options.modesPath, table, why)) {
        error = "dctest: --modes: " + why;
        return false;
    }
    if (table.memoryKb != 0 && !options.memoryGiven) options.pc.geometry.memoryKb = table.memoryKb;
    return true;
}

OptionsResult TakeOptions(int argc, const char* const* argv, HostOptions& options, ModeTable& table) {
    std::string message;
    OptionsResult result = ParseOptions(argc, argv, options, message);
    if (result == OptionsResult::kDone) std::fputs(message.c_str(), stdout);
    if (result == OptionsResult::kRun && !LoadModeTable(options, table, message)) result = OptionsResult::kBad;
    if (result == OptionsResult::kBad) std::fprintf(stderr, "%s\n", message.c_str());
    return result;
}

int Written(int status, const char* who, int failed) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "%s: cannot write standard output\n", who);
    return status == 0 ? failed : status;
}

int HelpWritten(const char* who) { return Written(0, who, 1); }
