// Finds the tone signals in a recording of the speaker (16-bit mono PCM, raw
// or WAV) and checks each: eight tones of k x 440 Hz, k = 1 to 8, at the
// frequency the timer divisor gives within 1 %, each 100 ms long within 5 ms.
// With --like, the lengths are those of the same tones in RECORDING instead
// (the speaker's own record of a run in real time, whose delays may end late
// on a busy machine but never early), also within 5 ms: a tone's ends are
// found at sign changes, up to 2 ms off where the phase restarts with a tone.
//
//   tone_check FILE [--rate HZ] [--signals N] [--like RECORDING]
//
// Prints every tone found and, last, one line saying what was wrong; exit
// status 0 when there are N signals (default: at least one) and all pass, 1
// otherwise, 2 for bad usage or a file that cannot be read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const double kPitHz = 1193181;

struct Tone {
    double startS, endS, frequency;
};

bool ReadSamples(const std::string& path, std::vector<int16_t>& samples) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t at = 0;
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
        at = 12;  // walk the chunks to "data"
        while (at + 8 <= bytes.size() && std::memcmp(&bytes[at], "data", 4) != 0) {
            uint32_t size;
            std::memcpy(&size, &bytes[at + 4], 4);
            at += 8 + size;
        }
        at += 8;
    }
    for (; at + 1 < bytes.size(); at += 2) {
        samples.push_back(int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1])) << 8));
    }
    return true;
}

// The sounding stretches: runs of samples with gaps of silence under 20 ms.
// Two signals may follow each other without a gap (a fast clock).
std::vector<std::pair<size_t, size_t>> SoundRegions(const std::vector<int16_t>& s, double rate) {
    std::vector<std::pair<size_t, size_t>> regions;
    size_t gap = size_t(0.02 * rate);
    for (size_t i = 0; i < s.size();) {
        if (s[i] == 0) {
            ++i;
            continue;
        }
        size_t start = i, last = i;
        for (; i < s.size() && i - last < gap; ++i) {
            if (s[i] != 0) last = i;
        }
        regions.push_back({start, last + 1});
    }
    return regions;
}

// Splits one sounding stretch into tones: each sign change is placed at the
// first sample of its new sign, each half period is given the multiple of
// 440 Hz nearest to the mean half period within 1.5 ms around it, and a
// tone is a run of half periods of one multiple.
std::vector<Tone> TonesOf(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
    std::vector<double> edges;
    int sign = 0;
    for (size_t i = from; i < to; ++i) {
        int now = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
        if (now != 0 && sign != 0 && now != sign) edges.push_back(double(i));
        if (now != 0) sign = now;
    }
    std::vector<Tone> tones;
    if (edges.size() < 3) return tones;
    size_t halves = edges.size() - 1;
    std::vector<int> multiple(halves);
    double window = 0.0015 * rate;
    for (size_t h = 0, lo = 0, hi = 0; h < halves; ++h) {
        double middle = (edges[h] + edges[h + 1]) / 2;
        while (edges[lo + 1] < middle - window && lo < h) ++lo;
        while (hi + 1 < halves && edges[hi + 1] <= middle + window) ++hi;
        double meanHalf = (edges[hi + 1] - edges[lo]) / double(hi + 1 - lo);
        multiple[h] = int(std::lround(rate / (2 * meanHalf) / 440));
    }
    size_t first = 0;
    for (size_t h = 1; h <= halves; ++h) {
        if (h < halves && multiple[h] == multiple[first]) continue;
        double startS = (first == 0 ? double(from) : edges[first]) / rate;
        double endS = (h == halves ? double(to) : edges[h]) / rate;
        // The half periods at either end of a tone may be cut short.
        size_t a = first + 1, b = h - 1;
        double frequency = b > a ? double(b - a) * rate / (2 * (edges[b] - edges[a])) : 0;
        // Where the frequency jumps, the mean is neither tone's for a moment:
        // a run that short belongs to the tone before it.
        if (!tones.empty() && endS - startS < 0.003) {
            tones.back().endS = endS;
        } else {
            tones.push_back({startS, endS, frequency});
        }
        first = h;
    }
    return tones;
}

using Signals = std::vector<std::vector<Tone>>;

// A signal ends where the next tone is not higher than the last.
Signals SignalsOf(const std::vector<int16_t>& samples, double rate) {
    Signals found;
    for (const auto& region : SoundRegions(samples, rate)) {
        found.emplace_back();
        for (const Tone& tone : TonesOf(samples, region.first, region.second, rate)) {
            if (!found.back().empty() && tone.frequency <= found.back().back().frequency) found.emplace_back();
            found.back().push_back(tone);
        }
    }
    return found;
}

double LengthMs(const Tone& tone) {
    return (tone.endS - tone.startS) * 1000;
}

int Usage() {
    std::fputs("usage: tone_check FILE [--rate HZ] [--signals N] [--like RECORDING]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) return Usage();
    double rate = 48000;
    int wantSignals = -1;
    const char* like = nullptr;
    for (int i = 2; i + 1 < argc; i += 2) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--rate") == 0) {
            rate = std::strtod(argv[i + 1], &end);
            if (*end != '\0' || !(rate >= 1000 && rate <= 1000000)) return Usage();
        } else if (std::strcmp(argv[i], "--signals") == 0) {
            long n = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || n < 0 || n > 1000) return Usage();
            wantSignals = int(n);
        } else if (std::strcmp(argv[i], "--like") == 0) {
            like = argv[i + 1];
        } else {
            return Usage();
        }
    }
    std::vector<int16_t> samples, record;
    for (const char* path : {const_cast<const char*>(argv[1]), like}) {
        if (path != nullptr && !ReadSamples(path, path == like ? record : samples)) {
            std::fprintf(stderr, "tone_check: cannot read %s\n", path);
            return 2;
        }
    }
    Signals found = SignalsOf(samples, rate);
    Signals recorded = like ? SignalsOf(record, 48000) : Signals();

    // Every fault, in order; the last line names the first of them.
    std::vector<std::string> faults;
    char line[200];
    int signals = 0;
    for (size_t n = 0; n < found.size(); ++n) {
        const std::vector<Tone>& tones = found[n];
        std::printf("signal %d at %.3f s: %zu tones\n", ++signals, tones.empty() ? 0 : tones[0].startS, tones.size());
        if (tones.size() != 8) {
            std::snprintf(line, sizeof line, "signal %zu has %zu tones, not 8", n + 1, tones.size());
            faults.push_back(line);
        }
        for (size_t k = 0; k < tones.size(); ++k) {
            double expected = kPitHz / std::floor(kPitHz / (440.0 * double(k + 1)));
            double wantMs = 100, slackMs = 5;
            const char* what = "";
            if (like) {
                bool has = n < recorded.size() && k < recorded[n].size();
                wantMs = has ? LengthMs(recorded[n][k]) : 0;
                what = " as recorded";
                if (has && wantMs < 100 - slackMs) {
                    std::snprintf(line, sizeof line, "signal %zu tone %zu: the record has %.2f ms, under 100 ms",
                                  n + 1, k + 1, wantMs);
                    faults.push_back(line);
                }
            }
            double lengthMs = LengthMs(tones[k]);
            bool pitch = std::fabs(tones[k].frequency - expected) <= 0.01 * expected;
            bool length = std::fabs(lengthMs - wantMs) <= slackMs;
            std::printf("  %8.2f Hz (want %.2f)  %6.2f ms (want %.2f%s)  %s\n", tones[k].frequency, expected,
                        lengthMs, wantMs, what, pitch && length ? "ok" : "WRONG");
            if (!pitch) {
                std::snprintf(line, sizeof line, "signal %zu tone %zu: %.2f Hz, want %.2f within 1 %%", n + 1, k + 1,
                              tones[k].frequency, expected);
                faults.push_back(line);
            }
            if (!length) {
                std::snprintf(line, sizeof line, "signal %zu tone %zu: %.2f ms, want %.2f%s within %.0f ms", n + 1,
                              k + 1, lengthMs, wantMs, what, slackMs);
                faults.push_back(line);
            }
        }
    }
    if (signals == 0 || (wantSignals >= 0 && signals != wantSignals)) {
        std::snprintf(line, sizeof line, "%d tone signals, want %s", signals,
                      wantSignals >= 0 ? std::to_string(wantSignals).c_str() : "at least one");
        faults.insert(faults.begin(), line);
    }
    if (like && recorded.size() != found.size()) {
        std::snprintf(line, sizeof line, "%zu tone signals, the record has %zu", found.size(), recorded.size());
        faults.push_back(line);
    }
    if (faults.empty()) {
        std::printf("%d tone signals of 8 tones, all right\n", signals);
        return 0;
    }
    for (const std::string& fault : faults) std::printf("WRONG: %s\n", fault.c_str());
    std::printf("%zu faults, the first: %s\n", faults.size(), faults[0].c_str());
    return 1;
}
