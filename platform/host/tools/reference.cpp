#include "reference.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "../../../run/driver.h"
#include "../../common/hex_reply.h"

namespace {

const size_t kStages = 3;

uint16_t ModeNumber(const std::string& typed) {
    uint16_t number = 0;
    ParseHexReply(typed.c_str(), uint16_t(std::min<size_t>(typed.size(), 0xFFFF)), number);
    return number;
}

// The last line the program printed, without its line end and outer blanks.
std::string LastLine(const std::string& printed) {
    size_t end = printed.find_last_not_of(" \n");
    if (end == std::string::npos) return "";
    size_t start = printed.rfind('\n', end);
    std::string line = printed.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
    size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first);
}

std::string printed;       // the run's console output
size_t printedAtSwitch = 0;  // how much of it came before the first mode set

}  // namespace

int PrepareReference(HostOptions& options, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "dctest: --reference: cannot make a pipe";
        return -1;
    }
    std::string reply = options.referenceMode + "\n";
    bool written = write(fds[1], reply.data(), reply.size()) == ssize_t(reply.size());
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        error = "dctest: --reference: cannot write the reply";
        return -1;
    }
    options.pc.headless = true;
    options.pc.fast = true;
    options.pc.mute = true;
    options.pc.snapshotDir = options.outDir;
    return fds[0];
}

uint16_t ReferenceModeNumber(const HostOptions& options) { return ModeNumber(options.referenceMode); }

void CheckReferenceMode(VirtualPc& pc, const HostOptions& options) {
    uint16_t number = ModeNumber(options.referenceMode);
    const VideoMode* mode = pc.adapter.Find(number);
    if (mode == nullptr) {
        std::fprintf(stderr, "dctest: --reference: the adapter has no mode %Xh (see --list-modes)\n",
                     unsigned(number));
        pc.Exit(1);
    }
    unsigned bits = mode->bitsPerPixel;
    if (bits != 15 && bits != 16 && bits != 24) {
        std::fprintf(stderr,
                     "dctest: --reference: mode %Xh has %u bits per pixel; the program draws in 15, 16 "
                     "and 24-bit modes only\n",
                     unsigned(number), bits);
        pc.Exit(1);
    }
}

void RunReference(VirtualPc& pc, const HostOptions& options, const std::vector<std::string>& madeFolders) {
    CheckReferenceMode(pc, options);
    uint16_t number = ModeNumber(options.referenceMode);
    const VideoMode* mode = pc.adapter.Find(number);
    pc.consoleCapture = &printed;
    // A failure's message comes after the dialogue, once the mode is set.
    auto markSwitch = pc.bios.onModeSet;
    pc.bios.onModeSet = [markSwitch](uint16_t set) {
        if (printedAtSwitch == 0) printedAtSwitch = printed.size();
        markSwitch(set);
    };
    pc.beforeExit = [&pc, &options, number, mode, madeFolders](int status) {
        if (status == 0 && pc.Stages().size() == kStages) {
            std::printf("dctest: wrote %s/stage-1.png to stage-3.png (mode %Xh, %ux%u, %u bits per pixel)\n",
                        options.outDir.c_str(), unsigned(number), unsigned(mode->width),
                        unsigned(mode->height), unsigned(mode->bitsPerPixel));
            return 0;
        }
        std::string why = printedAtSwitch == 0 ? "" : LastLine(printed.substr(printedAtSwitch));
        std::fprintf(stderr, "dctest: --reference: mode %Xh gave no test images%s%s\n", unsigned(number),
                     why.empty() ? "" : ": ", why.c_str());
        for (size_t stage = 1; stage <= pc.Stages().size(); ++stage) {
            unlink((options.outDir + "/stage-" + std::to_string(stage) + ".png").c_str());
        }
        for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder) rmdir(folder->c_str());
        return 1;
    };
    RunProgram();
    pc.Exit(0);
}
