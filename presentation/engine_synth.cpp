/*
 * Produces an engine sound one sample at a time from a handful of control targets. The constructor
 * tabulates a combustion wave; each Sample call glides the controls, advances the loop, firing and
 * turbo positions and the noise, mixes them and shapes the mix with filters and saturation. The
 * stages carry their state over to the next call, so samples must be drawn in playing order, once
 * per output frame.
 */
#include "presentation/engine_synth.h"

#include <cmath>

namespace KagiroRacing {

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr float TwoPiF = 6.28318530717958647692f;
}  // namespace

EngineSynth::EngineSynth(std::span<const float> recording, int sampleRate, int recordingRate)
    : core(recording), rate(sampleRate), sourceRate(static_cast<float>(recordingRate)) {
    // One combustion cycle: sixteen harmonics with a phase twist, peak-normalised.
    std::array<double, CombustionSize> w{};
    double peak = 0.0;
    for (int i = 0; i < CombustionSize; ++i) {
        double sum = 0.0;
        // Harmonic strength falls as n to the power 1.18, so the second has about 0.44 of the
        // first.
        for (int n = 1; n <= 16; ++n)
            sum += std::cos(2.0 * Pi * n * i / CombustionSize + 0.28 * std::sin(0.8 * n)) / std::pow(n, 1.18);
        w[i] = sum;
        peak = std::fmax(peak, std::fabs(sum));
    }
    for (int i = 0; i < CombustionSize; ++i) combustion[i] = static_cast<float>(w[i] / peak);
}

float EngineSynth::XorShiftWhite(uint32_t& state) {
    // The state must not be zero, because zero would map to itself and silence the noise for good.
    // From another value the steps do not reach it.
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    // The low 24 bits run from 0 to 16777215; divided by 8388607.5 they span 0 to 2, then -1 to 1.
    return static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f;
}

float EngineSynth::White() { return XorShiftWhite(noise); }

float EngineSynth::Sample(float targetRpm, float targetLoad, float speed01, float targetGain, float targetCut,
                          float targetCabin) {
    const float fr = static_cast<float>(rate);

    // A 14 ms glide on every parameter but the speed.
    const float k = 1.0f / (0.014f * fr);
    // At 48000 Hz k is 1/672, and after those 672 samples a control has covered about 63 percent
    // of its way.
    rpm += k * (targetRpm - rpm);
    load += k * (targetLoad - load);
    gain += k * (targetGain - gain);
    cut += k * (targetCut - cut);
    cabin += k * (targetCabin - cabin);

    // The recorded loop, at its own pitch at 4200 rpm.
    float c = 0.0f;
    const size_t n = core.size();
    if (n >= 2) {
        const size_t i = static_cast<size_t>(coreCursor);
        const float f = static_cast<float>(coreCursor - static_cast<double>(i));
        // The neighbour index wraps, so the last sample blends into the first and the loop has no
        // gap.
        c = core[i] + (core[(i + 1) % n] - core[i]) * f;
        // At 8400 rpm, with equal sample rates, the cursor moves two recorded samples per output
        // sample.
        coreCursor += (static_cast<double>(rpm) / 4200.0) * (static_cast<double>(sourceRate) / rate);
        if (coreCursor >= static_cast<double>(n)) coreCursor -= static_cast<double>(n);
        // A wild target must not read past the loop.
        if (!(coreCursor >= 0.0 && coreCursor < static_cast<double>(n))) coreCursor = 0.0;
    }

    // Six cylinders fire at rpm / 20 Hz.
    firePhase += static_cast<double>(rpm) / (20.0 * rate);
    // Keeping the phase below 1 keeps the table index in range. At 4200 rpm there are 210 firings
    // a second.
    firePhase -= std::floor(firePhase);
    const double p = firePhase * CombustionSize;
    const int j = static_cast<int>(p);
    const float b =
        combustion[j] + (combustion[(j + 1) % CombustionSize] - combustion[j]) * static_cast<float>(p - j);

    const float u = White();
    // Both are low-passes of the same noise; subtracting the slower one further down leaves the
    // brighter part for the wind.
    lowNoise += 0.15f * (u - lowNoise);
    windLow += 0.018f * (u - windLow);

    // Scaling the noise by the size of the combustion wave makes it pulse with the firing.
    const float x = 0.83f * c + b * (0.32f + 0.45f * load) + (std::fabs(b) + 0.25f) * (0.1f + 0.22f * load) * lowNoise;
    exhaustLow += (x - exhaustLow) * (1.0f - std::exp(-TwoPiF * (1700.0f + 0.18f * rpm) / fr));

    turboPhase += (1700.0 + 0.22 * static_cast<double>(rpm)) / rate;
    turboPhase -= std::floor(turboPhase);
    const float t = std::sin(TwoPiF * static_cast<float>(turboPhase));

    // The shift cut weakens only the exhaust part. Whine and wind continue, and wind grows with
    // the square of speed.
    const float y = cut * (0.3f + 0.32f * load) * std::tanh(1.65f * exhaustLow) + load * 0.009f * t * speed01 +
                    0.03f * (u - windLow) * speed01 * speed01;

    // 5200 Hz outside, 2800 Hz in the cockpit.
    outputLow += (y - outputLow) * (1.0f - std::exp(-TwoPiF * (5200.0f - 2400.0f * cabin) / fr));

    // Only changes of the input pass; a constant offset decays away.
    dcOutput = 0.995f * dcOutput + (outputLow - dcInput);
    dcInput = outputLow;
    return gain * dcOutput;
}

}  // namespace KagiroRacing
