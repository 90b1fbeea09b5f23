#pragma once

#include <string>

namespace KagiroRacing {

// One catalog circuit: its id (asset and setting names are built from it), texts and race numbers.
class TrackDefinition {
public:
    TrackDefinition(std::string id, std::string name, std::string country, std::string title, float length,
                    float halfWidth, float barrier);

    std::string Id;
    std::string Country;
    std::string Title;
    std::string DisplayName;
    float Length;     // nominal lap length, metres
    float HalfWidth;  // road half width (on/off-road edge), metres
    float Barrier;    // centre line to guardrail face, metres

    const std::string& Name() const { return DisplayName; }
    // Lap length relative to the kagiro circuit (5807 m).
    float Ratio() const { return Length / 5807.0f; }
    // Lap-time scale relative to the kagiro circuit.
    float PaceRatio() const;
    // Circuits whose scenery is an imported mesh set.
    bool Expansion() const;
    bool Street() const;
    bool CompactPit() const;
};

}  // namespace KagiroRacing
