/*
 * Turns a circuit's curvature into two lookup tables, a speed limit per sample and the share of
 * lap time reached there. The constructor fills them in that order, because the schedule is summed
 * from envelope speeds. Both lookups wrap the distance round the lap and interpolate between
 * samples.
 */
#include "ai/ai_track_data.h"

#include <algorithm>
#include <cmath>

#include "track/circuit.h"

namespace KagiroRacing {

AITrackData::AITrackData(const Circuit& circuit)
    : count(circuit.Count()), step(circuit.Step()), length(circuit.Length()) {
    const int n = count;
    if (n <= 0) return;
    // Corner speeds from the curvature, then braking back from each slower sample.
    const auto& c = circuit.Curvatures();
    envelope.assign(n, MaxEnvelope);
    for (int i = 0; i < n; ++i) {
        // A curvature of 0.05 gives about 24.4; nearly straight samples reach the cap.
        envelope[i] = std::min(std::sqrt(26.5f / std::max(c[i] - 0.0056f, 1e-4f)), MaxEnvelope);
    }
    // The lap is a loop, so braking for a corner just after the start reaches back over the line
    // only in a later pass.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = n - 1; i >= 0; --i) {
            float next = envelope[(i + 1) % n];
            envelope[i] = std::min(envelope[i], std::sqrt(next * next + 52.2f * step));
        }
    }
    // The lap's time share at each sample when driven on the envelope.
    schedule.assign(n + 1, 0.0f);
    for (int i = 0; i < n; ++i)
        schedule[i + 1] = schedule[i] + step / std::max(Envelope(step * static_cast<float>(i)), 10.0f);
    const float last = schedule[n];
    if (last > 0.0f) {
        for (int i = 1; i <= n; ++i) schedule[i] /= last;
    }
}

float AITrackData::Envelope(float d) const {
    const int n = count;
    if (n <= 0) return MaxEnvelope;
    float x = d - length * std::floor(d / length);
    x = std::clamp(x, 0.0f, length);
    float u = x / step;
    int k = std::min(static_cast<int>(u), n - 1);
    float a = envelope[k];
    float b = envelope[(k + 1) % n];
    return a + std::clamp(u - static_cast<float>(k), 0.0f, 1.0f) * (b - a);
}

float AITrackData::Schedule(float d) const {
    const int n = count;
    if (n <= 0) return 0.0f;
    float x = d - length * std::floor(d / length);
    x = std::clamp(x, 0.0f, length);
    float u = x / step;
    int k = std::min(static_cast<int>(u), n - 1);
    // No wrap is needed here, because the extra last entry closes the lap at 1.
    return schedule[k] + std::clamp(u - static_cast<float>(k), 0.0f, 1.0f) * (schedule[k + 1] - schedule[k]);
}

}  // namespace KagiroRacing
