// Runs the built dctest program with arguments and standard input, and
// captures what it printed and its exit status.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct DctestRun {
    std::string out, err;
    int status = -1;  // exit status, or -1 if it did not exit normally
};

// The program is the one built beside the tests, or DCTEST_BINARY if set.
// inChild, when given, runs in the child just before the program starts
// (limits, redirections, a working folder).
DctestRun RunDctest(const std::vector<std::string>& args, const std::string& input,
                    const std::function<void()>& inChild = {});

// A fresh empty directory in the build folder's tests/scratch.
std::string MakeTempDir(const std::string& name);
// A path in the test data folder.
std::string TestData(const std::string& name);
