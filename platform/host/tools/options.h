// The options of the virtual PC. The program itself reads none.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "virtual_pc/virtual_pc.h"

struct HostOptions {
    PcOptions pc;
    bool listModes = false;
    std::string modesPath;
    bool memoryGiven = false;
    // --reference MODE --out DIR: the mode's stage images, as typed at the prompt.
    std::string referenceMode;
    std::string outDir;
};

enum class OptionsResult { kRun, kDone, kBad };

// kDone after --help or --version (printed to out); kBad with a one-line
// message in out.
OptionsResult ParseOptions(int argc, const char* const* argv, HostOptions& options, std::string& out);

// ParseOptions and then LoadModeTable, for the program and its subcommands:
// kDone after --help or --version, printed to standard output; kBad after a
// bad option or mode table, said on standard error.
OptionsResult TakeOptions(int argc, const char* const* argv, HostOptions& options, ModeTable& table);

// Text that did not reach standard output is a failure, --help's too:
// status, or failed in place of a 0, with a line on standard error as who
// ("dctest check").
int Written(int status, const char* who, int failed);
// The help text (or the version) written: 0, or 1 where standard output
// took it not, for every command alike.
int HelpWritten(const char* who);

// The mode table of --modes (the default one without it), a regular file of
// at most 1 MB; a probe's memory size is taken unless --memory-kb was given.
// false with a one-line message in error.
bool LoadModeTable(HostOptions& options, ModeTable& table, std::string& error);

// Whether an option of the virtual PC ("--modes") takes the next word as its
// value when it is not given as --option=value.
bool OptionTakesValue(const std::string& option);

// A value as quoted in a message: at most 40 characters of it, control
// characters as '?', so that the message stays one line.
std::string ShownValue(const std::string& text);
