// The virtual PC's console, keyboard and speaker as the program meets them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "run_dctest.h"

namespace {

std::vector<int16_t> ReadWavSamples(const std::string& path, uint32_t& rate) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// Sign changes per second over [from, to) seconds, halved: the frequency.
double FrequencyBetween(const std::vector<int16_t>& samples, uint32_t rate, double from, double to) {
    size_t first = size_t(from * rate), last = size_t(to * rate);
    int changes = 0;
    for (size_t i = first + 1; i < last; ++i) changes += (samples[i] > 0) != (samples[i - 1] > 0);
    return changes / 2.0 / (to - from);
}

bool SilentBetween(const std::vector<int16_t>& samples, uint32_t rate, double from, double to) {
    for (size_t i = size_t(from * rate); i < size_t(to * rate); ++i) {
        if (samples[i] != 0) return false;
    }
    return true;
}

TEST(Speaker, ToneSignalsAreEightRisingTonesOf100Ms) {
    std::string wav = MakeTempDir("wav") + "/run.wav";
    DctestRun run = RunDctest({"--headless", "--fast", "--wav", wav}, "111\n    ");
    ASSERT_EQ(run.status, 0) << run.err;
    uint32_t rate = 0;
    std::vector<int16_t> samples = ReadWavSamples(wav, rate);
    ASSERT_EQ(rate, 48000u);
    // One second of pause, then a signal of 800 ms for the demonstration and
    // one for each of the three stages, back to back (drawing takes no time on
    // the virtual clock).
    const int signals = 4;
    ASSERT_EQ(samples.size(), size_t((1.0 + 0.8 * signals) * rate));
    EXPECT_TRUE(SilentBetween(samples, rate, 0.0, 1.0));
    for (int signal = 0; signal < signals; ++signal) {
        for (int k = 1; k <= 8; ++k) {
            double start = 1.0 + 0.8 * signal + 0.1 * (k - 1);
            double frequency = FrequencyBetween(samples, rate, start + 0.002, start + 0.098);
            double exact = 1193181.0 / (1193181 / (440 * k));  // what the divisor gives
            EXPECT_NEAR(frequency, exact, exact * 0.01) << "signal " << signal << " tone " << k;
        }
    }
}

// A run on a terminal: raw keys, a cursor key as two codes, the terminal
// restored at the end and on Ctrl-C.
class TerminalRun {
public:
    // Without a session of its own the program runs in a process group of
    // this one's session: one that job control can stop, as a shell's job.
    explicit TerminalRun(const std::vector<std::string>& args, bool ownSession = true) {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        pid_ = fork();
        if (pid_ == 0) {
            if (ownSession) {
                setsid();
                ioctl(slave_, TIOCSCTTY, 0);
            } else {
                setpgid(0, 0);
            }
            rlimit noCore = {0, 0};  // a fatal signal leaves no core file behind
            setrlimit(RLIMIT_CORE, &noCore);
            dup2(slave_, 0), dup2(slave_, 1), dup2(slave_, 2);
            close(master_);
            std::vector<char*> argv{const_cast<char*>(DCTEST_DEFAULT_BINARY)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        close(master_), close(slave_);
    }
    void Type(const std::string& keys) { EXPECT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads the terminal until text has appeared (or 10 s have passed).
    bool WaitFor(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            Drain(100);
        }
        return screen_.find(text) != std::string::npos;
    }
    // The exit status, once the program has ended (within 10 s).
    int Wait() {
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) Drain(50);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Signal(int signal) { kill(pid_, signal); }
    // The signal that ended the program (within 10 s), 0 for a normal exit.
    int WaitSignalled() {
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) Drain(50);
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    bool WaitStopped() {
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) return WIFSTOPPED(status);
            Drain(50);
        }
        return false;
    }
    // Polls the terminal's mode for up to 5 s.
    bool BecomesRaw() {
        for (int i = 0; i < 100 && LineModeWithEcho(); ++i) Drain(50);
        return !LineModeWithEcho();
    }
    bool LineModeWithEcho() {
        termios t;
        return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }

private:
    void Drain(int milliseconds) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, milliseconds) > 0) {
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) screen_.append(buffer, size_t(n));
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
};

bool AppearsWithin(const std::string& path, int milliseconds) {
    for (int i = 0; i < milliseconds / 20; ++i) {
        if (std::ifstream(path).good()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::ifstream(path).good();
}

TEST(Keyboard, CursorKeyCountsTwiceAndTheTerminalIsRestored) {
    std::string dir = MakeTempDir("tty");
    TerminalRun run({"--headless", "--fast", "--snapshots", dir});
    ASSERT_TRUE(run.WaitFor("(hex)"));
    run.Type("111\n");
    ASSERT_TRUE(run.WaitFor("to continue."));
    EXPECT_FALSE(run.LineModeWithEcho()) << "keys come raw while it runs";
    run.Type("x");  // the key before the switch
    ASSERT_TRUE(AppearsWithin(dir + "/stage-1.png", 5000));
    run.Type("\x1b[A");  // ends the scatter and the bands: two codes
    ASSERT_TRUE(AppearsWithin(dir + "/stage-3.png", 5000)) << "one code only";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.Running()) << "more than two codes: the last key wait went by";
    run.Type(" ");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(run.LineModeWithEcho());
}

TEST(Keyboard, CtrlCEndsTheRunWithTheTerminalRestored) {
    TerminalRun run({"--headless", "--fast"});
    ASSERT_TRUE(run.WaitFor("(hex)"));
    run.Type("111\n");
    ASSERT_TRUE(run.WaitFor("to continue."));
    EXPECT_FALSE(run.LineModeWithEcho());
    run.Type("\x03");
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_TRUE(run.LineModeWithEcho());
}

struct SignalCase {
    int signal;
    int exitStatus;  // -1: ended by the signal itself
};

TEST(Keyboard, EverySignalThatEndsTheRunRestoresTheTerminalFirst) {
    const SignalCase kCases[] = {
        {SIGINT, 1}, {SIGTERM, 1}, {SIGHUP, 1}, {SIGPIPE, 1},
        {SIGQUIT, -1}, {SIGSEGV, -1}, {SIGABRT, -1}, {SIGBUS, -1},
    };
    for (const SignalCase& c : kCases) {
        TerminalRun run({"--headless", "--fast"});
        ASSERT_TRUE(run.WaitFor("(hex)"));
        run.Type("111\n");
        ASSERT_TRUE(run.WaitFor("to continue."));
        ASSERT_TRUE(run.BecomesRaw()) << strsignal(c.signal);
        run.Signal(c.signal);
        if (c.exitStatus < 0) {
            EXPECT_EQ(run.WaitSignalled(), c.signal) << strsignal(c.signal);
        } else {
            EXPECT_EQ(run.Wait(), c.exitStatus) << strsignal(c.signal);
        }
        EXPECT_TRUE(run.LineModeWithEcho()) << strsignal(c.signal);
    }
}

TEST(Keyboard, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    // A session leader's stop signals are dropped (an orphaned process group).
    TerminalRun run({"--headless", "--fast"}, false);
    ASSERT_TRUE(run.WaitFor("(hex)"));
    run.Type("111\n");
    ASSERT_TRUE(run.WaitFor("to continue."));
    ASSERT_TRUE(run.BecomesRaw());
    for (int round = 0; round < 2; ++round) {
        run.Signal(SIGTSTP);
        ASSERT_TRUE(run.WaitStopped()) << round;
        EXPECT_TRUE(run.LineModeWithEcho()) << "stopped with the terminal raw, round " << round;
        run.Signal(SIGCONT);
        EXPECT_TRUE(run.BecomesRaw()) << "fg left the terminal in line mode, round " << round;
    }
    run.Type("x   ");  // the run goes on: the key before the switch and the three stages
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(run.LineModeWithEcho());
}

}  // namespace
