#pragma once

#include <vector>

namespace KagiroRacing {

class Circuit;

// What the AI derives from a circuit's centre line once: the speed envelope (one entry per sample)
// and the lap schedule, the expected share of a lap's time at each sample on that envelope.
struct AITrackData {
    static constexpr float MaxEnvelope = 91.66667f;

    explicit AITrackData(const Circuit& circuit);

    // The envelope at a distance, m/s.
    float Envelope(float distance) const;
    // The expected share of a lap's time at a distance, 0..1.
    float Schedule(float distance) const;

    int count = 0;
    float step = 0.0f;
    float length = 0.0f;
    std::vector<float> envelope;
    std::vector<float> schedule;  // count + 1 entries
};

}  // namespace KagiroRacing
