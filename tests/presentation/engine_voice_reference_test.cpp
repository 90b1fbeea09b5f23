// The engine voice sample by sample against a plain double-precision reading of its per-sample steps:
// glide, core resampling, combustion table, noise filters, exhaust filter, turbo whine, mix, cabin
// low-pass and DC blocker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "presentation/engine_synth.h"

namespace KagiroRacing {
namespace {

constexpr double Pi = 3.14159265358979323846;

struct ReferenceVoice {
    ReferenceVoice(const std::vector<float>& recording, int sampleRate, int recordingRate)
        : core(recording), rate(sampleRate), sourceRate(recordingRate) {
        double peak = 0.0;
        for (int i = 0; i < 2048; ++i) {
            double w = 0.0;
            for (int n = 1; n <= 16; ++n) w += std::cos(2 * Pi * n * i / 2048.0 + 0.28 * std::sin(0.8 * n)) / std::pow(n, 1.18);
            table[i] = w;
            peak = std::max(peak, std::abs(w));
        }
        for (double& w : table) w /= peak;
    }

    double White() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / 8388607.5 - 1.0;
    }

    double Sample(double tRpm, double tLoad, double speed, double tGain, double tCut, double tCabin) {
        const double k = 1.0 / (0.014 * rate);
        rpm += k * (tRpm - rpm);
        load += k * (tLoad - load);
        gain += k * (tGain - gain);
        cut += k * (tCut - cut);
        cabin += k * (tCabin - cabin);

        const size_t n = core.size();
        const size_t i = static_cast<size_t>(cursor);
        const double c = core[i] + (core[(i + 1) % n] - core[i]) * (cursor - i);
        cursor += rpm / 4200.0 * sourceRate / rate;
        if (cursor >= n) cursor -= n;

        fire += rpm / (20.0 * rate);
        fire -= std::floor(fire);
        const double p = fire * 2048;
        const int j = static_cast<int>(p);
        const double b = table[j] + (table[(j + 1) % 2048] - table[j]) * (p - j);

        const double u = White();
        low += 0.15 * (u - low);
        wind += 0.018 * (u - wind);

        const double x = 0.83 * c + b * (0.32 + 0.45 * load) + (std::abs(b) + 0.25) * (0.1 + 0.22 * load) * low;
        exhaust += (x - exhaust) * (1 - std::exp(-2 * Pi * (1700 + 0.18 * rpm) / rate));
        turbo += (1700 + 0.22 * rpm) / rate;
        turbo -= std::floor(turbo);
        const double t = std::sin(2 * Pi * turbo);
        const double y = cut * (0.3 + 0.32 * load) * std::tanh(1.65 * exhaust) + load * 0.009 * t * speed +
                         0.03 * (u - wind) * speed * speed;
        out += (y - out) * (1 - std::exp(-2 * Pi * (5200 - 2400 * cabin) / rate));
        dcOut = 0.995 * dcOut + (out - dcIn);
        dcIn = out;
        return gain * dcOut;
    }

    std::vector<float> core;
    double table[2048];
    double rate, sourceRate;
    double cursor = 0, fire = 0, turbo = 0;
    uint32_t state = 342713u;
    double rpm = 4200, load = 0, gain = 0, cut = 1, cabin = 0;
    double low = 0, wind = 0, exhaust = 0, out = 0, dcIn = 0, dcOut = 0;
};

// A loop with a DC offset, so the blocker has something to remove.
std::vector<float> Recording() {
    std::vector<float> loop(997);
    for (size_t i = 0; i < loop.size(); ++i)
        loop[i] = 0.2f + 0.5f * static_cast<float>(std::sin(2 * Pi * 7 * i / 997.0) + 0.3 * std::sin(2 * Pi * 31 * i / 997.0));
    return loop;
}

struct Setting {
    float rpm, load, speed, gain, cut, cabin;
    int samples;
};

TEST(EngineVoiceReference, EverySampleFollowsTheVoiceSteps) {
    const std::vector<float> loop = Recording();
    constexpr int Rate = 48000;
    EngineSynth synth(loop, Rate, 44100);
    ReferenceVoice reference(loop, Rate, 44100);
    for (int i = 0; i < 2048; ++i) ASSERT_NEAR(synth.combustion[i], reference.table[i], 1e-6) << i;

    // Outside and in the cockpit, on and off the throttle, through a shift cut and a fade-out.
    const Setting settings[] = {
        {4200, 0.0f, 0.0f, 0.85f, 1.0f, 0.0f, 4000},  {9000, 1.0f, 0.6f, 0.85f, 1.0f, 0.0f, 6000},
        {11800, 1.0f, 1.0f, 0.85f, 0.45f, 0.0f, 2000}, {12500, 0.7f, 1.0f, 0.85f, 1.0f, 1.0f, 6000},
        {6000, 0.2f, 0.3f, 0.58f, 1.0f, 1.0f, 4000},  {5000, 0.0f, 0.1f, 0.0f, 1.0f, 0.0f, 2000},
    };
    double peak = 0.0;
    int index = 0;
    for (const Setting& s : settings) {
        for (int i = 0; i < s.samples; ++i, ++index) {
            const float got = synth.Sample(s.rpm, s.load, s.speed, s.gain, s.cut, s.cabin);
            const double want = reference.Sample(s.rpm, s.load, s.speed, s.gain, s.cut, s.cabin);
            peak = std::max(peak, std::abs(want));
            ASSERT_NEAR(got, want, 2e-5) << "sample " << index << " at " << s.rpm << " rpm, cabin " << s.cabin;
        }
    }
    EXPECT_GT(peak, 0.1);
}

}  // namespace
}  // namespace KagiroRacing
