// The virtual PC's keyboard: keys from the terminal (raw, no echo) or from a
// pipe, one byte a key. A terminal's cursor or function key becomes one PC
// key with character code 0 and its scan code.
#pragma once
#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

struct PcKey {
    uint8_t ascii;
    uint8_t scan;
};

class Keyboard {
public:
    explicit Keyboard(int fd);
    ~Keyboard();

    // The longest reply line taken, line end not counted.
    static const size_t kMaxLine = 4096;

    // One reply line in the terminal's line mode, with its echo. False at the
    // end of input with nothing read, and when the line grows past kMaxLine
    // (LineTooLong then tells so).
    bool ReadLine(std::string& line);
    bool LineTooLong() const { return lineTooLong_; }
    // Character codes one at a time: a two-code key gives 0, then its scan
    // code. At the end of input returns 0 at once.
    uint16_t WaitKey();
    // The whole key, as INT 16h function 00h gives it: scan code << 8 | ascii.
    uint16_t ReadBiosKey();
    // A key from elsewhere (a window); it wakes a wait on standard input.
    void Push(PcKey key);
    // From now on the end of standard input does not end the keys: waits go
    // on for keys pushed from elsewhere.
    void TakePushedKeysAfterEnd() { pushedAfterEnd_ = true; }
    // Every wait returns at once as at the end of input, now and later.
    // Callable from any thread.
    void Stop();
    // Shows a reply line as it is typed: pushed keys one by one, a line from
    // standard input when it is complete.
    std::function<void(const std::string& text)> echo;

    bool IsTerminal() const { return terminal_; }
    // Keys come one at a time without echo from now on.
    void EnterKeyMode();
    void RestoreTerminal();

private:
    bool NextKey(PcKey& key);  // false at the end of input
    // False on a timeout, at the end of input, or when a push or Stop woke
    // an endless wait.
    bool ReadByte(uint8_t& byte, int timeoutMs);
    bool TakePushed(PcKey& key);
    bool KeysEnded() const { return stopped_ || (ended_ && !pushedAfterEnd_); }
    void Echo(const std::string& text);

    int fd_;
    bool terminal_;
    bool keyMode_ = false;
    bool ended_ = false;
    bool lineTooLong_ = false;
    std::mutex mutex_;
    std::deque<PcKey> pushed_;
    int pendingScan_ = -1;  // the second code of a two-code key
    bool pushedAfterEnd_ = false;
    std::atomic<bool> stopped_{false};
    int wakeFds_[2] = {-1, -1};  // a pipe: written on every push
};

// The PC scan code of a printable key, Enter, Esc, Backspace or Tab on a US
// keyboard; 0 for others.
uint8_t ScanCodeOfAscii(uint8_t c);

// Restores the terminal on any exit and on every signal that ends or stops
// the program; after a stop (Ctrl-Z) fg puts it back into key mode.
void InstallTerminalGuard(Keyboard& keyboard);
