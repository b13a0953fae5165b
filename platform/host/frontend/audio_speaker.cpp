#include "audio_speaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace {

// ALSA prints its own lines when SDL tries it on a machine without a sound
// card; SDL's reason, which the caller prints once, says it all.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

const uint16_t kBufferSamples = 1024;                                  // 21 ms
const double kSampleUs = 1e6 / SquareWave::kRate;
const double kDelayUs = 3.0 * kBufferSamples * kSampleUs;               // 64 ms behind the clock
const double kFadeStep = 1000.0 / SquareWave::kRate;                    // 1 ms from silent to full

}  // namespace

void SquareWave::Render(const std::vector<Tone>& tones, double startUs, int16_t* out, size_t count) {
    size_t next = 0;  // the first tone that has not ended before the sample
    for (size_t i = 0; i < count; ++i) {
        double t = startUs + double(i) * kSampleUs;
        while (next < tones.size() && double(tones[next].endUs) <= t) ++next;
        bool sounding = next < tones.size() && double(tones[next].startUs) <= t;
        if (sounding) {
            frequency_ = double(kPitHz) / tones[next].divisor;
            level_ = std::min(1.0, level_ + kFadeStep);
        } else {
            level_ = std::max(0.0, level_ - kFadeStep);
        }
        if (level_ == 0) {
            phase_ = 0;  // the next sound starts with a high half
        } else {
            phase_ += frequency_ / kRate;
            phase_ -= std::floor(phase_);
        }
        double half = phase_ < 0.5 ? 1.0 : -1.0;
        out[i] = int16_t(std::lround(kAmplitude * level_ * half));
    }
}

bool SpeakerAudio::Open(const Speaker& speaker, const Clock& clock, std::string& error) {
    snd_lib_error_set_handler(QuietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    speaker_ = &speaker;
    clock_ = &clock;
    playUs_ = double(clock.NowUs()) - kDelayUs;
    SDL_AudioSpec want = {};
    want.freq = SquareWave::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferSamples;
    want.callback = Fill;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// On SDL's audio thread.
void SpeakerAudio::Fill(void* self, Uint8* stream, int length) {
    SpeakerAudio& audio = *static_cast<SpeakerAudio*>(self);
    std::vector<Tone> tones = audio.speaker_->Tones(UINT64_MAX);
    double now = double(audio.clock_->NowUs());
    // While nothing is left to play, go back to the fixed delay, never so far
    // back that the end of a tone would play twice; a tone under way plays
    // out at the device's own pace, however its clock drifts from ours.
    double lastEnd = tones.empty() ? 0 : double(tones.back().endUs);
    if (lastEnd <= audio.playUs_) audio.playUs_ = std::max(now - kDelayUs, lastEnd);
    size_t count = size_t(length) / sizeof(int16_t);
    audio.wave_.Render(tones, audio.playUs_, reinterpret_cast<int16_t*>(stream), count);
    audio.playUs_ += double(count) * kSampleUs;
}

void SpeakerAudio::Close() {
    if (device_ == 0) return;
    std::vector<Tone> tones = speaker_->Tones(clock_->NowUs());
    double end = tones.empty() ? 0 : double(tones.back().endUs);
    // What the device holds still has to play after the last sample made.
    double heldUs = 2.0 * kBufferSamples * kSampleUs;
    for (int waited = 0; waited < 500; waited += 5) {
        SDL_LockAudioDevice(device_);
        double played = playUs_;
        SDL_UnlockAudioDevice(device_);
        if (played >= end + heldUs) break;
        SDL_Delay(5);
    }
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
}
