// The engine voice sample by sample against a plain reading of its per-sample steps:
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

// Holds everything one voice remembers between samples, so an error in one step carries into the
// samples after it.
struct ReferenceVoice {
    ReferenceVoice(const std::vector<float>& recording, int sampleRate, int recordingRate)
        : core(recording), rate(sampleRate), sourceRate(recordingRate) {
        // Sixteen cosines with falling weights are summed in double precision, then divided by the
        // largest absolute value so that the table peaks at exactly 1 in magnitude.
        double w[2048], peak = 0.0;
        for (int i = 0; i < 2048; ++i) {
            w[i] = 0.0;
            for (int n = 1; n <= 16; ++n) w[i] += std::cos(2 * Pi * n * i / 2048.0 + 0.28 * std::sin(0.8 * n)) / std::pow(n, 1.18);
            peak = std::max(peak, std::abs(w[i]));
        }
        for (int i = 0; i < 2048; ++i) table[i] = static_cast<float>(w[i] / peak);
    }

    // A xorshift generator, which must never hold zero because it would stay there. The low 24
    // bits map 0 to -1 and 0xFFFFFF to 1. Each call advances the state, so one extra or missing
    // call would shift all later noise.
    float White() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state & 0xFFFFFF) / 8388607.5f - 1.0f;
    }

    // Phases and the core cursor in double precision, everything else in single precision.
    float Sample(float tRpm, float tLoad, float speed, float tGain, float tCut, float tCabin) {
        // One-pole glide with a 14 ms time constant: at 48000 Hz each sample covers 1/672 of the
        // remaining distance.
        const float k = 1.0f / (0.014f * rate);
        rpm += k * (tRpm - rpm);
        load += k * (tLoad - load);
        gain += k * (tGain - gain);
        cut += k * (tCut - cut);
        cabin += k * (tCabin - cabin);

        const size_t n = core.size();
        const size_t i = static_cast<size_t>(cursor);
        // The neighbour of the last sample is the first one, so interpolation runs across the
        // loop's seam.
        const float c = core[i] + (core[(i + 1) % n] - core[i]) * static_cast<float>(cursor - i);
        // 4200 rpm plays the recording at its own pitch: 44100 / 48000 = 0.91875 source samples
        // per output sample, and twice that at 8400 rpm.
        cursor += static_cast<double>(rpm) / 4200.0 * (sourceRate / rate);
        if (cursor >= n) cursor -= n;

        // The table repeats rpm / 20 times a second: 600 Hz at 12000 rpm, or 80 output samples per
        // pass at 48000 Hz.
        fire += rpm / (20.0 * rate);
        fire -= std::floor(fire);
        const double p = fire * 2048;
        const int j = static_cast<int>(p);
        const float b = table[j] + (table[(j + 1) % 2048] - table[j]) * static_cast<float>(p - j);

        const float u = White();
        low += 0.15f * (u - low);
        wind += 0.018f * (u - wind);

        // The low-passed noise is scaled by the combustion's magnitude, so it pulses with the
        // firing; the 0.25 keeps some of it between pulses.
        const float x = 0.83f * c + b * (0.32f + 0.45f * load) + (std::fabs(b) + 0.25f) * (0.1f + 0.22f * load) * low;
        const float twoPi = static_cast<float>(2 * Pi);
        exhaust += (x - exhaust) * (1.0f - std::exp(-twoPi * (1700.0f + 0.18f * rpm) / rate));
        turbo += (1700.0 + 0.22 * rpm) / rate;
        turbo -= std::floor(turbo);
        const float t = std::sin(twoPi * static_cast<float>(turbo));
        // The shift cut reduces only the exhaust part; the whine and the wind noise pass at full
        // level.
        const float y = cut * (0.3f + 0.32f * load) * std::tanh(1.65f * exhaust) + load * 0.009f * t * speed +
                        0.03f * (u - wind) * speed * speed;
        out += (y - out) * (1.0f - std::exp(-twoPi * (5200.0f - 2400.0f * cabin) / rate));
        // The difference needs the previous input, so dcIn may only be replaced afterwards. A
        // constant input decays to zero by a factor of 0.995 per sample.
        dcOut = 0.995f * dcOut + (out - dcIn);
        dcIn = out;
        return gain * dcOut;
    }

    std::vector<float> core;
    float table[2048];
    float rate;
    double sourceRate;
    double cursor = 0, fire = 0, turbo = 0;
    // The noise lines up with the synth's only if both start from the same seed.
    uint32_t state = 342713u;
    float rpm = 4200, load = 0, gain = 0, cut = 1, cabin = 0;
    float low = 0, wind = 0, exhaust = 0, out = 0, dcIn = 0, dcOut = 0;
};

// A loop with a DC offset, so the blocker has something to remove.
std::vector<float> Recording() {
    // Both sines complete whole cycles (7 and 31) in 997 samples, so the loop closes without a
    // jump.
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
    // Neither voice is reset between settings, so the glides from one setting to the next are
    // compared too.
    for (const Setting& s : settings) {
        for (int i = 0; i < s.samples; ++i, ++index) {
            const float got = synth.Sample(s.rpm, s.load, s.speed, s.gain, s.cut, s.cabin);
            const float want = reference.Sample(s.rpm, s.load, s.speed, s.gain, s.cut, s.cabin);
            peak = std::max(peak, static_cast<double>(std::fabs(want)));
            ASSERT_NEAR(got, want, 2e-5) << "sample " << index << " at " << s.rpm << " rpm, cabin " << s.cabin;
        }
    }
    // Two silent voices would also agree, so the reference must have been audible at some point.
    EXPECT_GT(peak, 0.1);
}

}  // namespace
}  // namespace KagiroRacing
