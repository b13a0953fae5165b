// The virtual PC's keyboard: keys from the terminal (raw, no echo) or from a
// pipe, one byte a key. A terminal's cursor or function key becomes one PC
// key with character code 0 and its scan code.
#pragma once
#include <stdint.h>

#include <deque>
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

    // One reply line in the terminal's line mode, with its echo. False at the
    // end of input with nothing read.
    bool ReadLine(std::string& line);
    // Character codes one at a time: a two-code key gives 0, then its scan
    // code. At the end of input returns 0 at once.
    uint16_t WaitKey();
    // The whole key, as INT 16h function 00h gives it: scan code << 8 | ascii.
    uint16_t ReadBiosKey();
    // A key from elsewhere (a window).
    void Push(PcKey key);

    bool IsTerminal() const { return terminal_; }
    // Keys come one at a time without echo from now on.
    void EnterKeyMode();
    void RestoreTerminal();

private:
    bool NextKey(PcKey& key);  // false at the end of input
    bool ReadByte(uint8_t& byte, int timeoutMs);

    int fd_;
    bool terminal_;
    bool keyMode_ = false;
    bool ended_ = false;
    std::mutex mutex_;
    std::deque<PcKey> pushed_;
    int pendingScan_ = -1;  // the second code of a two-code key
};

// Restores the terminal on any exit, Ctrl-C or SIGTERM included.
void InstallTerminalGuard(Keyboard& keyboard);
