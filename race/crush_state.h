#pragma once

#include "engine/math/vector3.h"

namespace KagiroRacing {

struct OnlineCarState;

// A car's four body crush depths, metres.
class CrushState {
public:
    static constexpr float FrontCap = 0.82f;
    static constexpr float RearCap = 0.56f;
    static constexpr float SideCap = 0.24f;

    float Front = 0.0f;
    float Rear = 0.0f;
    float Left = 0.0f;
    float Right = 0.0f;

    // Grows the depths by an impact energy; direction in the car's frame (z forward, x right).
    void Add(float joules, engine::Vector3 direction);
    void Reset();
    float Maximum() const;
    // The online snapshot's depths, both ways; received depths are held to 0..their caps.
    void ExportOnline(OnlineCarState& s) const;
    void ImportOnline(const OnlineCarState& s);
};

}  // namespace KagiroRacing
