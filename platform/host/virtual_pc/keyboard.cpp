#include "keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

termios savedTermios, rawTermios;
bool termiosSaved = false;
volatile sig_atomic_t rawActive = 0;  // the terminal is in key mode
int terminalFd = -1;

// Everything the signal handlers call is async-signal-safe.
void RestoreSavedTermios() {
    if (termiosSaved) tcsetattr(terminalFd, TCSANOW, &savedTermios);
}

// Ctrl-C, kill, a hang-up, a closed output pipe: the run ends, status 1.
void OnEndingSignal(int signal) {
    RestoreSavedTermios();
    if (signal == SIGPIPE) {
        const char kClosed[] = "dctest: standard output was closed; the run stopped\n";
        ssize_t ignored = write(STDERR_FILENO, kClosed, sizeof kClosed - 1);
        (void)ignored;
    }
    _exit(1);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Ctrl-\ and the faults: the terminal back, then the signal's own end (core).
void OnFatalSignal(int signal) {
    RestoreSavedTermios();
    Handle(signal, SIG_DFL);
    raise(signal);  // delivered when the handler returns
}

// Ctrl-Z: the terminal back while stopped, key mode again on fg.
void OnStopSignal(int) {
    int savedErrno = errno;
    RestoreSavedTermios();
    Handle(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    Handle(SIGTSTP, OnStopSignal);
    if (rawActive) tcsetattr(terminalFd, TCSANOW, &rawTermios);
    errno = savedErrno;
}

// PC scan codes of a terminal's escape sequences ("ESC [ A", "ESC [ 5 ~").
uint8_t ScanCodeOf(const std::string& sequence) {
    struct Entry { const char* tail; uint8_t scan; };
    static const Entry kEntries[] = {
        {"A", 0x48}, {"B", 0x50}, {"C", 0x4D}, {"D", 0x4B}, {"H", 0x47}, {"F", 0x4F},
        {"1~", 0x47}, {"2~", 0x52}, {"3~", 0x53}, {"4~", 0x4F}, {"5~", 0x49}, {"6~", 0x51},
        {"P", 0x3B}, {"Q", 0x3C}, {"R", 0x3D}, {"S", 0x3E}, {"11~", 0x3B}, {"12~", 0x3C},
        {"13~", 0x3D}, {"14~", 0x3E}, {"15~", 0x3F}, {"17~", 0x40}, {"18~", 0x41},
        {"19~", 0x42}, {"20~", 0x43}, {"21~", 0x44}, {"23~", 0x85}, {"24~", 0x86},
    };
    for (const Entry& entry : kEntries) {
        if (sequence == entry.tail) return entry.scan;
    }
    return 0x01;  // unknown: still one two-code key
}

}  // namespace

// Scan codes of the printable keys on a US keyboard, for INT 16h.
uint8_t ScanCodeOfAscii(uint8_t c) {
    static const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    static const uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2C};
    if (c == '\r' || c == '\n') return 0x1C;
    if (c == ' ') return 0x39;
    if (c == 27) return 0x01;
    if (c == 8 || c == 127) return 0x0E;
    if (c == '\t') return 0x0F;
    char lower = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (int row = 0; row < 4; ++row) {
        const char* hit = std::strchr(kRows[row], lower);
        if (hit && lower) return uint8_t(kFirst[row] + (hit - kRows[row]));
    }
    return 0;
}

Keyboard::Keyboard(int fd) : fd_(fd), terminal_(isatty(fd)) {
    if (pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0) wakeFds_[0] = wakeFds_[1] = -1;
}

Keyboard::~Keyboard() {
    RestoreTerminal();
    for (int fd : wakeFds_) {
        if (fd >= 0) close(fd);
    }
}

void InstallTerminalGuard(Keyboard& keyboard) {
    (void)keyboard;
    std::atexit(RestoreSavedTermios);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) Handle(signal, OnEndingSignal);
    for (int signal : {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        Handle(signal, OnFatalSignal);
    }
    Handle(SIGTSTP, OnStopSignal);
}

void Keyboard::EnterKeyMode() {
    if (keyMode_ || !terminal_) return;
    termios raw;
    if (tcgetattr(fd_, &savedTermios) != 0) return;
    termiosSaved = true;
    terminalFd = fd_;
    raw = savedTermios;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));  // ISIG stays: Ctrl-C still ends the run
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawTermios = raw;
    tcsetattr(fd_, TCSANOW, &raw);
    rawActive = 1;
    keyMode_ = true;
}

void Keyboard::RestoreTerminal() {
    if (!keyMode_) return;
    rawActive = 0;
    RestoreSavedTermios();
    keyMode_ = false;
}

bool Keyboard::ReadByte(uint8_t& byte, int timeoutMs) {
    if (ended_ && (timeoutMs >= 0 || !pushedAfterEnd_)) return false;
    if (timeoutMs >= 0) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
    } else {
        // Wait for input, or for a push; after the end only for a push.
        pollfd p[2] = {{wakeFds_[0], POLLIN, 0}, {ended_ ? -1 : fd_, POLLIN, 0}};
        while (poll(p, 2, -1) < 0 && errno == EINTR) {
        }
        if (p[0].revents) {
            uint8_t drain[64];
            while (read(wakeFds_[0], drain, sizeof drain) > 0) {
            }
        }
        if (!p[1].revents) return false;
    }
    for (;;) {
        ssize_t n = read(fd_, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        if (timeoutMs < 0) ended_ = true;
        return false;
    }
}

void Keyboard::Echo(const std::string& text) {
    if (echo) echo(text);
}

bool Keyboard::ReadLine(std::string& line) {
    line.clear();
    std::string typed;  // the reply as pushed key by key
    for (;;) {
        PcKey key;
        while (TakePushed(key)) {
            if (key.ascii == '\r') {
                line = typed;
                Echo("\n");
                return true;
            }
            if (key.ascii == 8 && !typed.empty()) {
                typed.pop_back();
                Echo("\b \b");
            } else if (key.ascii >= 0x20 && key.ascii < 0x7F) {
                if (typed.size() >= kMaxLine) {
                    lineTooLong_ = true;
                    return false;
                }
                typed.push_back(char(key.ascii));
                Echo(std::string(1, char(key.ascii)));
            }
        }
        if (stopped_) return false;
        if (ended_ && !line.empty()) break;
        if (KeysEnded()) return false;
        uint8_t byte;
        if (!ReadByte(byte, -1)) continue;
        if (byte == '\n') break;
        if (line.size() >= kMaxLine) {
            lineTooLong_ = true;
            return false;
        }
        line.push_back(char(byte));
    }
    Echo(line + "\n");
    return true;
}

void Keyboard::Push(PcKey key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pushed_.push_back(key);
    }
    if (wakeFds_[1] >= 0) {
        ssize_t ignored = write(wakeFds_[1], "k", 1);  // a full pipe is awake already
        (void)ignored;
    }
}

void Keyboard::Stop() {
    stopped_ = true;
    Push(PcKey{0, 0});  // wakes; never taken once stopped
}

bool Keyboard::TakePushed(PcKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || pushed_.empty()) return false;
    key = pushed_.front();
    pushed_.pop_front();
    return true;
}

bool Keyboard::NextKey(PcKey& key) {
    uint8_t byte;
    for (;;) {
        if (TakePushed(key)) return true;
        if (KeysEnded()) return false;
        if (ReadByte(byte, -1)) break;
    }
    if (byte == '\n') byte = '\r';  // Enter, as a PC gives it
    key = PcKey{byte, ScanCodeOfAscii(byte)};
    if (byte != 27 || !terminal_) return true;

    // From a terminal, ESC followed at once by [ or O starts a key's sequence.
    uint8_t next;
    if (!ReadByte(next, 30)) return true;
    if (next != '[' && next != 'O') {
        Push(PcKey{next, ScanCodeOfAscii(next)});
        return true;
    }
    std::string tail;
    while (tail.size() < 8 && ReadByte(next, 30)) {
        tail.push_back(char(next));
        if (next >= 0x40 && next <= 0x7E) break;
    }
    key = PcKey{0, ScanCodeOf(tail)};
    return true;
}

uint16_t Keyboard::WaitKey() {
    if (pendingScan_ >= 0) {
        uint16_t scan = uint16_t(pendingScan_);
        pendingScan_ = -1;
        return scan;
    }
    PcKey key;
    if (!NextKey(key)) return 0;
    if (key.ascii == 0) pendingScan_ = key.scan;
    return key.ascii;
}

uint16_t Keyboard::ReadBiosKey() {
    if (pendingScan_ >= 0) {  // the rest of a key half read by WaitKey
        uint16_t scan = uint16_t(pendingScan_);
        pendingScan_ = -1;
        return uint16_t(scan << 8);
    }
    PcKey key;
    if (!NextKey(key)) return 0;
    return uint16_t(key.scan << 8 | key.ascii);
}
