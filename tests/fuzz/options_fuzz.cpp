// The option parser on any argument list: NUL bytes split the input into
// arguments.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"dctest"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());

    HostOptions options;
    std::string out;
    OptionsResult result = ParseOptions(int(argv.size()), argv.data(), options, out);
    if (result == OptionsResult::kBad) {
        // One line, and short: a value is quoted in part only.
        if (out.find('\n') != std::string::npos || out.size() > 400) __builtin_trap();
    }
    if (result == OptionsResult::kRun) {
        const AdapterGeometry& g = options.pc.geometry;
        if (g.windowKb == 0 || g.windowKb > 64 || (g.windowKb & (g.windowKb - 1)) != 0) __builtin_trap();
        if (g.memoryKb < 64 || g.memoryKb > 65536) __builtin_trap();
        for (const VbeFailure& f : options.pc.failures) {
            if (f.function > kLastVbeFunction) __builtin_trap();
        }
    }
    return 0;
}
