#pragma once

#include <deque>

#include "race/impact_sound_event.h"
#include "race/race_rules.h"

namespace KagiroRacing {

// A car's impact counter and its queue of sound events.
class CollisionFeedback {
public:
    // Without a consumer (headless runs) the oldest events are dropped beyond this many.
    static constexpr int MaxPending = 64;

    int Count = 0;
    float LastRelativeKph = 0.0f;
    // The race's impact grades.
    const RaceRules* rules = &RaceRules::Defaults();

    void Record(float relativeMps);
    bool Take(ImpactSoundEvent& event);
    int Pending() const { return static_cast<int>(pending.size()); }
    void ClearPending() { pending.clear(); }
    void Reset();

private:
    std::deque<ImpactSoundEvent> pending;
};

}  // namespace KagiroRacing
