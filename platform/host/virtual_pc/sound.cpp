#include "sound.h"

#include <time.h>

#include <cmath>
#include <cstdio>

static uint64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

Clock::Clock(bool virtualTime) : virtual_(virtualTime), startNs_(MonotonicNs()) {}

uint64_t Clock::NowUs() const {
    return virtual_ ? virtualUs_ : (MonotonicNs() - startNs_) / 1000;
}

void Clock::Delay(uint16_t milliseconds) {
    if (virtual_) {
        virtualUs_ += uint64_t(milliseconds) * 1000;
        return;
    }
    uint64_t until = MonotonicNs() + uint64_t(milliseconds) * 1000000u;
    timespec at = {time_t(until / 1000000000u), long(until % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

void Speaker::On(uint16_t divisor, uint64_t nowUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on_) tones_.back().endUs = nowUs;
    tones_.push_back(Tone{divisor, nowUs, nowUs});
    on_ = true;
    divisor_ = divisor;
}

void Speaker::Off(uint64_t nowUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on_) tones_.back().endUs = nowUs;
    on_ = false;
}

std::vector<Tone> Speaker::Tones(uint64_t nowUs) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Tone> tones = tones_;
    if (on_) tones.back().endUs = nowUs;
    return tones;
}

bool Speaker::IsOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_;
}

uint16_t Speaker::Divisor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return divisor_;
}

static void PutLe(std::FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

bool WriteWav(const std::string& path, const std::vector<Tone>& tones, uint64_t endUs) {
    const uint32_t rate = 48000;
    const int16_t amplitude = 8000;
    uint32_t samples = uint32_t(endUs * rate / 1000000);
    std::vector<int16_t> pcm(samples, 0);
    for (const Tone& tone : tones) {
        uint64_t first = (tone.startUs * rate + 999999) / 1000000;
        uint64_t last = tone.endUs * rate / 1000000;  // exclusive
        for (uint64_t n = first; n < last && n < samples; ++n) {
            // Half periods of the counter since the tone began.
            double seconds = double(n) / rate - double(tone.startUs) / 1e6;
            uint64_t halves = uint64_t(seconds * 2.0 * kPitHz / tone.divisor);
            pcm[n] = (halves % 2 == 0) ? amplitude : int16_t(-amplitude);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    uint32_t dataBytes = samples * 2;
    std::fputs("RIFF", file);
    PutLe(file, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", file);
    PutLe(file, 16, 4);
    PutLe(file, 1, 2);  // PCM
    PutLe(file, 1, 2);  // mono
    PutLe(file, rate, 4);
    PutLe(file, rate * 2, 4);
    PutLe(file, 2, 2);
    PutLe(file, 16, 2);
    std::fputs("data", file);
    PutLe(file, dataBytes, 4);
    for (int16_t sample : pcm) PutLe(file, uint16_t(sample), 2);
    return std::fclose(file) == 0;
}
