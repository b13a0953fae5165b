// Finds the tone signals in a recording of the speaker (16-bit mono PCM, raw
// or WAV) and checks each: eight tones of k x 440 Hz, k = 1 to 8, at the
// frequency the timer divisor gives within 1 %, each 100 ms long within 5 ms.
//
//   tone_check FILE [--rate HZ] [--signals N]
//
// Prints every tone found; exit status 0 when there are N signals (default:
// at least one) and all pass, 1 otherwise, 2 when the file cannot be read.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: tone_check FILE [--rate HZ] [--signals N]\n", stderr);
        return 2;
    }
    double rate = 48000;
    int wantSignals = -1;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--signals") == 0) wantSignals = std::atoi(argv[i + 1]);
    }
    std::vector<int16_t> samples;
    if (!ReadSamples(argv[1], samples)) {
        std::fprintf(stderr, "tone_check: cannot read %s\n", argv[1]);
        return 2;
    }
    // A signal ends where the next tone is not higher than the last.
    std::vector<std::vector<Tone>> found;
    for (const auto& region : SoundRegions(samples, rate)) {
        found.emplace_back();
        for (const Tone& tone : TonesOf(samples, region.first, region.second, rate)) {
            if (!found.back().empty() && tone.frequency <= found.back().back().frequency) found.emplace_back();
            found.back().push_back(tone);
        }
    }
    bool ok = true;
    int signals = 0;
    for (const std::vector<Tone>& tones : found) {
        std::printf("signal %d at %.3f s: %zu tones\n", ++signals, tones.empty() ? 0 : tones[0].startS, tones.size());
        if (tones.size() != 8) ok = false;
        for (size_t k = 0; k < tones.size(); ++k) {
            double expected = kPitHz / std::floor(kPitHz / (440.0 * double(k + 1)));
            double lengthMs = (tones[k].endS - tones[k].startS) * 1000;
            bool good = std::fabs(tones[k].frequency - expected) <= 0.01 * expected &&
                        std::fabs(lengthMs - 100) <= 5;
            std::printf("  %8.2f Hz (want %.2f)  %6.2f ms  %s\n", tones[k].frequency, expected, lengthMs,
                        good ? "ok" : "WRONG");
            ok = ok && good;
        }
    }
    if (signals == 0 || (wantSignals >= 0 && signals != wantSignals)) {
        std::printf("%d tone signals, want %s\n", signals,
                    wantSignals >= 0 ? std::to_string(wantSignals).c_str() : "at least one");
        ok = false;
    }
    return ok ? 0 : 1;
}
