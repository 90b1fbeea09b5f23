#pragma once

namespace KagiroRacing {

class Circuit;

// The eight pit-wall gates, 13.4 m past each team's box and 2 x 4.2 m wide along the track.
class PitAccess {
public:
    static constexpr float GateOffset = 13.4f;
    static constexpr float GateHalfWidth = 4.2f;

    // Whether track distance s of the circuit lies in a gate opening narrowed by margin on each side.
    static bool Opening(const Circuit& circuit, float s, float margin);
};

}  // namespace KagiroRacing
