#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace KagiroRacing {

// The procedural six-cylinder voice: the recorded core loop resampled by engine speed, a combustion
// wave at the firing rate, filtered noise, turbo whine and wind, soft saturation, a cabin low-pass and
// a DC blocker. One sample per call; no allocation, no lock. All state belongs to the calling thread.
class EngineSynth {
public:
    static constexpr int CombustionSize = 2048;

    // Keeps the recording (not copied: it must outlive the synthesiser).
    EngineSynth(std::span<const float> recording, int sampleRate, int recordingRate);

    float Sample(float targetRpm, float targetLoad, float speed01, float targetGain, float targetCut,
                 float targetCabin);
    // The next white-noise value in [-1, 1].
    float White();
    // One xorshift step of a noise state and its value in [-1, 1].
    static float XorShiftWhite(uint32_t& state);
    static float Lerp(float a, float b, float t) { return a + (b - a) * t; }

    std::span<const float> core;
    std::array<float, CombustionSize> combustion{};
    int rate;
    float sourceRate;
    double coreCursor = 0.0;
    double firePhase = 0.0;
    double turboPhase = 0.0;
    uint32_t noise = 342713u;
    float rpm = 4200.0f;
    float load = 0.0f;
    float gain = 0.0f;
    float cut = 1.0f;
    float cabin = 0.0f;
    float lowNoise = 0.0f;
    float windLow = 0.0f;
    float exhaustLow = 0.0f;
    float outputLow = 0.0f;
    float dcInput = 0.0f;
    float dcOutput = 0.0f;
};

}  // namespace KagiroRacing
