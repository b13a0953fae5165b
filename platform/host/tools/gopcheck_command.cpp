#include "gopcheck_command.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "../../uefi/gopcheck.h"
#include "../../uefi/output.h"
#include "options.h"
#include "virtual_firmware/gop_firmware.h"

namespace {

const int kUnusable = 2;

void Usage(FILE* to) {
    std::fprintf(to,
                 "Usage: dctest gopcheck [MODE ...] [--fault NAME ...]\n"
                 "Runs GOPCHECK against the virtual PC's Graphics Output Protocol: every\n"
                 "mode (or the GOP mode numbers given, in hexadecimal), one line a check.\n"
                 "Exit status 0 all passed, 1 a check failed, 2 bad usage or no GOP,\n"
                 "3 a stage without reference (UNVERIFIED), 4 nothing checked.\n\nFaults (--fault NAME):\n");
    for (const GopFault& f : kGopFaults) std::fprintf(to, "  %-24s %s\n", f.name, f.what);
}

int Written(int status) { return ::Written(status, "dctest gopcheck", kUnusable); }

bool ModeNumber(const std::string& word, uint32_t& value) {
    std::string digits = word;
    if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    value = uint32_t(std::stoul(digits, nullptr, 16));
    return true;
}

}  // namespace

// GOPCHECK's lines go to standard output here.
void OutputLine(const Line& line) { std::printf("%s\n", line.Text()); }
void OutputFlushScreen() {}
// A SetMode that never returned ends the command at once, as it ends the machine.
void EndRun(int status) { std::exit(Written(status)); }

int RunGopCheckCommand(int argc, char** argv) {
    Arguments arguments;
    std::set<std::string> faults;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--help") {
            Usage(stdout);
            return Written(0);
        }
        if (word == "--fault" || word.rfind("--fault=", 0) == 0) {
            std::string name = word == "--fault" ? (i + 1 < argc ? argv[++i] : "") : word.substr(8);
            if (!IsGopFault(name)) {
                std::fprintf(stderr, "dctest gopcheck: unknown fault '%s' (see dctest gopcheck --help)\n",
                             ShownValue(name).c_str());
                return kUnusable;
            }
            faults.insert(name);
            continue;
        }
        if (!word.empty() && word[0] == '-') {
            std::fprintf(stderr, "dctest gopcheck: unknown option '%s' (see dctest gopcheck --help)\n",
                         ShownValue(word).c_str());
            return kUnusable;
        }
        uint32_t number;
        if (!ModeNumber(word, number)) {
            std::fprintf(stderr, "dctest gopcheck: not a GOP mode number in hexadecimal: '%s'\n",
                         ShownValue(word).c_str());
            return kUnusable;
        }
        for (uint16_t k = 0; k < arguments.modeCount; ++k) {
            if (arguments.modes[k] == number) {
                std::fprintf(stderr, "dctest gopcheck: mode %03Xh given twice\n", unsigned(number));
                return kUnusable;
            }
        }
        if (arguments.modeCount == Arguments::kMaxModes) {
            std::fprintf(stderr, "dctest gopcheck: more than %u modes\n", unsigned(Arguments::kMaxModes));
            return kUnusable;
        }
        arguments.modes[arguments.modeCount++] = number;
    }
    int status;
    {
        GopFirmware firmware(faults);
        status = RunGopCheck(arguments, nullptr);
    }
    return Written(status);
}
