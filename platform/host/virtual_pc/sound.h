// The virtual PC's timer and speaker: a clock that runs for real or only as
// far as the program's delays take it, and timer channel 2 behind the gate.
#pragma once
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

const uint32_t kPitHz = 1193181;

class Clock {
public:
    explicit Clock(bool virtualTime);
    uint64_t NowUs() const;
    void Delay(uint16_t milliseconds);

private:
    bool virtual_;
    uint64_t virtualUs_ = 0;
    uint64_t startNs_;
};

// One stretch of sound: timer channel 2 at divisor while the gate was open.
struct Tone {
    uint16_t divisor;
    uint64_t startUs, endUs;
};

class Speaker {
public:
    void On(uint16_t divisor, uint64_t nowUs);
    void Off(uint64_t nowUs);
    // What has sounded so far; a tone still on ends at nowUs.
    std::vector<Tone> Tones(uint64_t nowUs) const;
    bool IsOn() const;
    uint16_t Divisor() const;

private:
    mutable std::mutex mutex_;
    std::vector<Tone> tones_;
    bool on_ = false;
    uint16_t divisor_ = 0;
};

// A mono 16-bit PCM WAV at 48 kHz of everything from time 0 to endUs.
bool WriteWav(const std::string& path, const std::vector<Tone>& tones, uint64_t endUs);
