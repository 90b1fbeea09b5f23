#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "track/track_catalog.h"

namespace KagiroRacing {

// The race times at which one car passed 128 fixed split points per lap; times the gap of any other
// car to it.
class RaceTimeline {
public:
    static constexpr int SplitsPerLap = 128;
    // The circuit whose lap is split.
    const TrackDefinition* track = &TrackCatalog::Get("");

    std::vector<double> crossings;  // entry k: time at race distance k x Spacing, NaN while not passed
    float previousDistance = 0.0f;
    double previousTime = 0.0;
    bool discontinuity = false;

    float Spacing() const;

    void Reset(float distance);
    void Discontinuity() { discontinuity = true; }
    void Record(float distance, double time);
    // Race time at which this car passed a race distance; NaN when none is recorded.
    double At(float distance) const;

    // What the gap and its label need of a car (filled from a RaceCar by its owner).
    struct Runner {
        const RaceTimeline* timeline = nullptr;
        float classificationDistance = 0.0f;
        bool finished = false;  // has a finish time
        double finishSeconds = 0.0;
        bool retired = false;
        std::string_view networkGap;  // host's gap text in an online race, else empty
    };
    // Seconds behind the leader; NaN when it cannot be timed. The leader is the runner sharing the
    // car's timeline.
    static double Gap(const Runner& car, const Runner& leader, double time);
    static std::string Label(const Runner& car, const Runner& leader, double time);
};

}  // namespace KagiroRacing
