#pragma once

#include <array>
#include <limits>
#include <vector>

#include "engine/math/vector3.h"
#include "world/solid_box.h"

namespace KagiroRacing {

class RaceCar;

// Reaction-delayed tactical planner of an AI car: every 0.05 s it scores candidate lanes with a
// car-sized probe and queues the result, which takes effect after the car's reaction time.
class AILocalPlanner {
public:
    struct Plan {
        float due = 0.0f;
        float lane = 0.0f;
        float limit = std::numeric_limits<float>::infinity();
        bool shortcut = false;
        bool traffic = false;
    };

    static constexpr int RingSize = 8;

    AILocalPlanner() = default;

    void Reset(int id);
    // Per input step: may lower target and sets the lane to steer for.
    void Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt, float& target, float& lane);
    // One observation of the road ahead.
    Plan Observe(RaceCar& car, const std::vector<RaceCar*>& cars, float target);
    // Drives a probe along one lane; returns how far it stays clear (horizon when fully clear).
    float Path(const RaceCar& car, const std::vector<RaceCar*>& cars, float lane, float horizon, float target,
               float& cost, float& limit) const;

    // Observation horizon for a speed, m.
    static float Horizon(float speed);
    // Mean curvature of the road ahead (5 m to 65 m), rad/m, right-hand bends positive.
    static float Bend(const RaceCar& car);
    // Whether the car, behind its schedule or limited by its target, may cut the inside of this bend.
    bool ShortcutsAllowed(const RaceCar& car, float bend) const;

    float ReactionSeconds() const { return reactionSeconds; }
    void SetReactionSeconds(float value) { reactionSeconds = value; }
    bool Shortcut() const { return shortcut; }
    void SetShortcut(bool value) { shortcut = value; }
    int Decisions() const { return decisions; }
    void SetDecisions(int value) { decisions = value; }
    float RequestedLane() const { return wantedLane; }
    float SpeedLimit() const { return speedLimit; }
    int Pending() const { return count; }
    float Clock() const { return clock; }

private:
    // Another car as the probe sees it, gathered once per observation.
    struct Obstacle {
        const RaceCar* car = nullptr;
        SolidBox box;              // its collision box where it stands
        engine::Vector3 velocity;  // forward x max(speed, 0)
        float y = 0.0f;
        float radius = 0.0f;        // horizontal bounding radius of its box
        float reachSquared = 0.0f;  // how far from the planning car it may matter, squared
    };
    // What every lane's probe reads at its steps (the same stations along the road for all lanes).
    struct Stations {
        static constexpr int Max = 40;
        int n = 0;
        float along[Max + 1];
        float s[Max + 1];
        engine::Vector3 centre[Max + 1];
        engine::Vector3 right[Max + 1];
        float edge[2][Max + 1];
        float envelope[Max + 1];
        float kb[Max + 1];
        bool kbReady[Max + 1];
    };
    int Gather(const RaceCar& car, const std::vector<RaceCar*>& cars, Obstacle* out, int capacity) const;
    static void Prepare(const RaceCar& car, float horizon, Stations& stations);
    float Probe(const RaceCar& car, const Obstacle* obstacles, int obstacleCount, Stations& stations,
                float lane, float horizon, float target, float& cost, float& limit) const;

    std::array<Plan, RingSize> observations{};
    int first = 0;
    int count = 0;
    float clock = 0.0f;
    float nextScan = 0.0f;
    float wantedLane = 0.0f;
    float speedLimit = std::numeric_limits<float>::infinity();
    bool trafficDelay = false;
    float reactionSeconds = 0.12f;
    bool shortcut = false;
    int decisions = 0;
};

}  // namespace KagiroRacing
