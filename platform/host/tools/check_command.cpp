#include "check_command.h"

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../../../check/checker.h"
#include "../../../check/command_line.h"
#include "../../../check/computed_reference.h"
#include "../../../patterns/patterns.h"
#include "check_log.h"
#include "mode_words.h"
#include "options.h"
#include "regular_file.h"
#include "stage_crcs.h"
#include "virtual_pc/faults.h"
#include "virtual_pc/virtual_pc.h"

namespace {

const char kUsage[] =
    "Usage: dctest check [MODE ...] [--log FILE] [--probe FILE] [--quiet] [virtual PC options]\n"
    "       dctest check --verify LOG\n"
    "Runs DCCHECK on the virtual PC: every mode of the table (or the MODEs given,\n"
    "in hexadecimal) checked without key waits, one line a check. The virtual PC's\n"
    "options (dctest --help) apply, --fault among them. --verify holds a DCCHECK\n"
    "log to itself (every line in DCCHECK's form, each mode's checks in order, the\n"
    "end line's counts), recomputes the stage checksums of every mode it names,\n"
    "says whether they match, and ends 1 when the log records a FAIL.\n"
    "Exit status 0 all passed, 1 a check failed, 2 bad usage, no VESA BIOS or a file\n"
    "not read or written, 3 a stage without reference (UNVERIFIED), 4 nothing checked.\n";

int Written(int status) { return ::Written(status, "dctest check", kCheckUnusable); }

// The virtual PC's options that a check has no use for.
const char* const kNotForCheck[] = {"--snapshots", "--wav", "--stats", "--reference", "--out", "--list-modes"};

struct VerifiedMode {
    const CheckLogCase* first;  // a stage case, for the mode and its geometry
    std::vector<const CheckLogCase*> stages;
};

// What a mode's three stages depend on: its geometry and the band layout
// its number gives; modes alike in these share one reference.
struct Reference {
    bool computed;
    uint32_t crc[3];
    std::string why;
};
using ReferenceKey = std::tuple<uint16_t, uint16_t, uint8_t, int16_t, int16_t, int16_t, int16_t, uint8_t>;

ReferenceKey KeyOf(const CheckLogCase& m) {
    uint8_t level = m.bitsPerPixel == 24 ? 255 : 31;
    BandLayout b = BandLayoutFor(level, m.mode, m.width, m.height, m.bitsPerPixel);
    return {m.width, m.height, m.bitsPerPixel, b.centreRow, b.centreCol, b.bandWidth, b.bandHeight, b.greenStep};
}

// Every stage of the log that was drawn (through the window or read through
// the linear buffer), recomputed on the virtual PC, and the log's own FAIL
// lines beside them.
int Verify(const std::string& path) {
    std::string text, error;
    if (!ReadRegularFile(path, kMaxCheckLogBytes, text, error)) {
        std::fprintf(stderr, "dctest check: --verify: cannot read %s: %s\n", path.c_str(), error.c_str());
        return kCheckUnusable;
    }
    CheckLog log;
    if (!ParseCheckLog(text, log, error)) {
        std::fprintf(stderr, "dctest check: --verify: %s:%s\n", path.c_str(), error.c_str());
        return kCheckUnusable;
    }
    std::vector<VerifiedMode> modes;
    std::map<uint16_t, size_t> modeIndex;
    std::vector<const CheckLogCase*> loggedFails;
    for (const CheckLogCase& c : log.cases) {
        if (c.result == "FAIL") loggedFails.push_back(&c);
        if (c.bios || StageNumber(c.check) == 0 || c.result == "SKIP" || !c.hasCrc) continue;
        auto [where, fresh] = modeIndex.emplace(c.mode, modes.size());
        if (fresh) modes.push_back(VerifiedMode{&c, {}});
        modes[where->second].stages.push_back(&c);
    }
    std::printf("DCCHECK BEGIN  dctest %s, --verify of a log that began: %s\n", kCheckVersion, log.begin.c_str());
    std::map<ReferenceKey, Reference> references;
    unsigned passed = 0, failed = 0, unverified = 0;
    for (const VerifiedMode& mode : modes) {
        const CheckLogCase& m = *mode.first;
        auto [known, fresh] = references.emplace(KeyOf(m), Reference{});
        Reference& ref = known->second;
        if (fresh) ref.computed = ComputeStageCrcs(m.mode, m.width, m.height, m.bitsPerPixel, ref.crc, ref.why);
        bool anyFailed = false, anyUnverified = false;
        for (const CheckLogCase* stage : mode.stages) {
            uint32_t here = ref.crc[StageNumber(stage->check) - 1];
            char logged[16], expected[32];
            std::snprintf(logged, sizeof logged, "crc %08X", unsigned(stage->crc));
            std::snprintf(expected, sizeof expected, ", expected %08X", unsigned(here));
            std::string result, detail = logged;
            if (!ref.computed) {
                result = "UNVERIFIED", detail += ", " + ref.why;
            } else if (stage->crc == here) {
                result = "PASS";
            } else {
                result = "FAIL", detail += expected;
            }
            anyFailed = anyFailed || result == "FAIL";
            anyUnverified = anyUnverified || result == "UNVERIFIED";
            std::printf("%s  %s  %ux%ux%u  %s\n", stage->id.c_str(), result.c_str(), unsigned(m.width),
                        unsigned(m.height), unsigned(m.bitsPerPixel), detail.c_str());
        }
        ++(anyFailed ? failed : anyUnverified ? unverified : passed);
    }
    // What the log itself failed stays failed, whatever its checksums.
    for (const CheckLogCase* c : loggedFails) {
        std::string geometry = c->bios ? "" : !c->hasGeometry ? "?x?x?  " :
            std::to_string(c->width) + "x" + std::to_string(c->height) + "x" + std::to_string(c->bitsPerPixel) + "  ";
        std::printf("%s  FAIL  %s%s%sline %zu of the log\n", c->id.c_str(), geometry.c_str(), c->detail.c_str(),
                    c->detail.empty() ? "" : "; ", c->line);
    }
    std::string records;
    if (!loggedFails.empty()) {
        records = "; the log records " + std::to_string(loggedFails.size()) + " FAIL, the first on line " +
                  std::to_string(loggedFails.front()->line);
    }
    std::printf("DCCHECK END  %zu modes: %u passed, %u failed, %u unverified%s\n", modes.size(), passed, failed,
                unverified, records.c_str());
    if (Written(0) != 0) return kCheckUnusable;
    if (failed || !loggedFails.empty()) return kCheckFailed;
    if (modes.empty()) {
        std::fprintf(stderr, "dctest check: --verify: %s has no stage drawn, nothing to verify\n", path.c_str());
        return kCheckNothing;
    }
    return unverified ? kCheckUnverified : kCheckPassed;
}

bool Refused(const std::string& name) {
    for (const char* refused : kNotForCheck) {
        if (name == refused) return true;
    }
    return false;
}

int Bad(const std::string& message) {
    std::fprintf(stderr, "dctest check: %s\n", message.c_str());
    return kCheckUnusable;
}

}  // namespace

int RunCheckCommand(int argc, char** argv) {
    CheckOptions check;
    std::string logPath, probePath, verifyPath;
    bool verifyAlone = true;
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
        if (name == "--verify" || name == "--log" || name == "--probe") {
            std::string& into = name == "--verify" ? verifyPath : name == "--log" ? logPath : probePath;
            if (hasAttached) {
                into = attached;
            } else if (i + 1 < argc) {
                into = argv[++i];
            }
            if (into.empty()) return Bad(name + " needs a path");
            if (name != "--verify") verifyAlone = false;
            continue;
        }
        verifyAlone = false;
        if (word == "--help") {
            std::fputs(kUsage, stdout);
            return HelpWritten("dctest check");
        } else if (word == "--quiet") {
            check.quiet = true;
        } else if (Refused(name)) {
            return Bad(name + " does not apply to check, which saves no screen, sound or figures (see --help)");
        } else if (word.empty() || word[0] != '-') {
            std::string wrong = AddModeWord(word, check.modes, check.modeCount, CheckOptions::kMaxModes);
            if (!wrong.empty()) return Bad(wrong);
        } else {
            rest.push_back(argv[i]);
            if (!hasAttached && OptionTakesValue(name) && i + 1 < argc) rest.push_back(argv[++i]);
        }
    }
    if (!verifyPath.empty()) {
        if (!verifyAlone) return Bad("--verify takes a log and nothing else");
        return Verify(verifyPath);
    }

    HostOptions options;
    ModeTable table;
    switch (TakeOptions(int(rest.size()), rest.data(), options, table)) {
        case OptionsResult::kDone:
            return HelpWritten("dctest check");
        case OptionsResult::kBad:
            return kCheckUnusable;
        case OptionsResult::kRun:
            break;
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
    pc.endStage = SelfCheckStageEnd;
    int status = RunCheck(check);
    // Lines that did not reach standard output: the run has no verdict (Exit says so).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = kCheckUnusable;
    pc.Exit(status);
}
