// The speaker through SDL audio: the square wave of timer channel 2 while the
// gate is open, at the divisor's frequency and for the tones' times.
#pragma once
#include <stdint.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "virtual_pc/sound.h"

// A square wave that keeps its phase from tone to tone and fades in and out
// over a millisecond, so that neither a change of tone nor the start or end
// of sound clicks.
class SquareWave {
public:
    static const uint32_t kRate = 48000;
    static const int16_t kAmplitude = 8000;

    // count samples from clock time startUs on. tones in time order; one
    // still sounding ends at UINT64_MAX.
    void Render(const std::vector<Tone>& tones, double startUs, int16_t* out, size_t count);

private:
    double phase_ = 0;  // periods, only the fraction counts
    double level_ = 0;  // the fade: 0 silent, 1 full
    double frequency_ = 0;  // of the tone sounding, or the last one while it fades
};

class SpeakerAudio {
public:
    ~SpeakerAudio() { Close(); }

    // Opens the default audio device and plays the speaker with a fixed
    // delay behind the clock, so that every tone is known before it plays.
    // False with SDL's reason when there is no device.
    bool Open(const Speaker& speaker, const Clock& clock, std::string& error);
    // Plays out what has sounded so far, then closes the device.
    void Close();

private:
    static void Fill(void* self, Uint8* stream, int length);

    const Speaker* speaker_ = nullptr;
    const Clock* clock_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    SquareWave wave_;
    double playUs_ = 0;  // clock time of the next sample to play
};
