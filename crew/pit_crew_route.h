#pragma once

#include <array>
#include <functional>
#include <vector>

#include "engine/math/vector3.h"
#include "world/solid_box.h"

namespace KagiroRacing {

// A crew member's shortest walk around one car, planned in the car's frame (x right, z forward, y
// ignored): start, end and the four corners of the grown car rectangle.
class PitCrewRoute {
public:
    static constexpr float HalfWidth = 1.64f;
    static constexpr float HalfLength = 3.22f;

    std::array<engine::Vector3, 6> nodes{};
    std::array<engine::Vector3, 6> points{};
    std::array<float, 6> cost{};
    std::array<int, 6> prior{};
    std::array<int, 6> reverse{};
    std::array<bool, 6> seen{};
    int count = 0;

    float Length() const { return length; }

    // A route from start to end around |x| < width, |z| < length; false when none exists.
    bool Build(engine::Vector3 start, engine::Vector3 end, float width, float length);
    engine::Vector3 At(float distance) const;
    // The work spot of a role in the car's frame.
    static engine::Vector3 Work(int role);
    // Whether segment a-b passes through the open rectangle |x| < width, |z| < length.
    static bool Blocked(engine::Vector3 a, engine::Vector3 b, float width, float length);

private:
    float length = 0.0f;
};

// A walking route around cars and people and through the pit-wall gates.
class PitWalkRoute {
public:
    using GateTest = std::function<bool(engine::Vector3, engine::Vector3)>;

    std::vector<engine::Vector3> path;

    float Length() const { return length; }

    // Plans from start to end around the obstacles, every edge passing gateClear; false (path empty) when
    // no route exists.
    bool Build(engine::Vector3 start, engine::Vector3 end, const std::vector<SolidBox>& obstacles,
               const GateTest& gateClear);
    engine::Vector3 At(float distance) const;
    // Whether segment a-b passes through the box's interior in the horizontal plane.
    static bool Blocked(const SolidBox& box, engine::Vector3 a, engine::Vector3 b);

private:
    float length = 0.0f;
    // Scratch of one plan.
    std::vector<engine::Vector3> nodes;
    std::vector<float> cost;
    std::vector<int> prior;
    std::vector<char> seen;
    std::vector<char> inside;
};

}  // namespace KagiroRacing
