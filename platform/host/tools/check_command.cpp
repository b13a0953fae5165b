#include "check_command.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../check/checker.h"
#include "../../../check/command_line.h"
#include "options.h"
#include "stage_crcs.h"
#include "virtual_pc/faults.h"
#include "virtual_pc/virtual_pc.h"

namespace {

const char kUsage[] =
    "Usage: dctest check [MODE ...] [--log FILE] [--probe FILE] [--quiet] [virtual PC options]\n"
    "       dctest check --verify LOG\n"
    "Runs DCCHECK on the virtual PC: every mode of 15, 16 or 24 bits per pixel (or\n"
    "the MODEs given, in hexadecimal) checked without key waits. The virtual PC's\n"
    "options (dctest --help) apply, --fault among them. --verify recomputes the\n"
    "stage checksums of every mode a DCCHECK log names and says whether they match.\n"
    "Exit status 0 all passed, 1 a failure, 2 bad usage.\n";

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return true;
}

// "111h 640x480x16  stages  PASS  crc 1A2B3C4D 5E6F7A8B 9C0D1E2F"
int Verify(const std::string& path) {
    std::string text;
    if (!ReadText(path, text)) {
        std::fprintf(stderr, "dctest check: --verify: cannot read %s\n", path.c_str());
        return 2;
    }
    std::istringstream lines(text);
    std::string line;
    unsigned checked = 0, matched = 0;
    while (std::getline(lines, line)) {
        unsigned number, width, height, bits;
        char word[16];
        if (std::sscanf(line.c_str(), "%xh %ux%ux%u %15s", &number, &width, &height, &bits, word) != 5 ||
            std::strcmp(word, "stages") != 0) {
            continue;
        }
        size_t at = line.find("  crc ");
        unsigned logged[3];
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at + 6, "%x %x %x", &logged[0], &logged[1], &logged[2]) != 3) {
            continue;
        }
        uint32_t crc[3];
        std::string error;
        char head[64];
        std::snprintf(head, sizeof head, "%03Xh %ux%ux%u  verify  ", number, width, height, bits);
        ++checked;
        if (!ComputeStageCrcs(uint16_t(number), uint16_t(width), uint16_t(height), uint8_t(bits), crc, error)) {
            std::printf("%sFAIL  %s\n", head, error.c_str());
            continue;
        }
        std::string differ;
        for (int s = 0; s < 3; ++s) {
            if (crc[s] == logged[s]) continue;
            char item[48];
            std::snprintf(item, sizeof item, "  stage %d is %08X here", s + 1, unsigned(crc[s]));
            differ += item;
        }
        if (differ.empty()) ++matched;
        std::printf("%s%s%s\n", head, differ.empty() ? "PASS" : "FAIL", differ.c_str());
    }
    std::printf("%u modes verified: %u matched, %u differ\n", checked, matched, checked - matched);
    if (checked == 0) return 2;
    return matched == checked ? 0 : 1;
}

}  // namespace

int RunCheckCommand(int argc, char** argv) {
    CheckOptions check;
    std::string logPath, probePath, verifyPath;
    std::vector<const char*> rest = {"dctest"};
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            into = argv[++i];
            return true;
        };
        if (word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (word == "--log" || word == "--probe" || word == "--verify") {
            std::string& into = word == "--log" ? logPath : word == "--probe" ? probePath : verifyPath;
            if (!value(into)) {
                std::fprintf(stderr, "dctest check: %s needs a path\n", word.c_str());
                return 2;
            }
        } else if (word == "--quiet") {
            check.quiet = true;
        } else if (!word.empty() && word[0] != '-') {
            uint16_t mode;
            if (!ParseModeWord(word.c_str(), mode) || check.modeCount >= CheckOptions::kMaxModes) {
                std::fprintf(stderr, "dctest check: not a mode number in hexadecimal: %s\n", word.c_str());
                return 2;
            }
            check.modes[check.modeCount++] = mode;
        } else {
            rest.push_back(argv[i]);
            // The virtual PC's options with a value take the next word along.
            static const char* const kWithValue[] = {"--snapshots", "--wav", "--window-kb", "--granularity-kb",
                                                     "--memory-kb", "--modes", "--fail-vbe", "--fault"};
            for (const char* name : kWithValue) {
                if (word == name && i + 1 < argc) rest.push_back(argv[++i]);
            }
        }
    }
    if (!verifyPath.empty()) return Verify(verifyPath);

    HostOptions options;
    std::string message;
    switch (ParseOptions(int(rest.size()), rest.data(), options, message)) {
        case OptionsResult::kDone:
            std::fputs(message.c_str(), stdout);
            return 0;
        case OptionsResult::kBad:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        case OptionsResult::kRun:
            break;
    }
    if (!options.referenceMode.empty() || options.listModes) {
        std::fprintf(stderr, "dctest check: --reference and --list-modes are not check options\n");
        return 2;
    }
    ModeTable table = DefaultModeTable();
    if (!options.modesPath.empty()) {
        std::string text, error;
        if (!ReadText(options.modesPath, text)) {
            std::fprintf(stderr, "dctest: --modes: cannot read %s\n", options.modesPath.c_str());
            return 2;
        }
        if (!ParseModeTable(text, options.modesPath, table, error)) {
            std::fprintf(stderr, "dctest: --modes: %s\n", error.c_str());
            return 2;
        }
        if (table.memoryKb != 0 && !options.memoryGiven) options.pc.geometry.memoryKb = table.memoryKb;
    }
    // Unattended: no window, no waits, no sound.
    options.pc.headless = options.pc.fast = options.pc.mute = true;
    if (!logPath.empty()) check.logPath = logPath.c_str();
    if (!probePath.empty()) check.probePath = probePath.c_str();
    VirtualPc pc(options.pc, std::move(table));
    std::vector<uint16_t> checked(check.modes, check.modes + check.modeCount);
    for (const std::string& line : UnseenFaults(options.pc, pc.adapter, checked, FaultViewer::kSelfCheck)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    pc.endStage = CheckStageEnd;
    int status = RunCheck(check);
    pc.Exit(status);
}
