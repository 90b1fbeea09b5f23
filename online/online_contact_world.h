#pragma once

#include <array>
#include <functional>
#include <vector>

#include "engine/math/vector3.h"
#include "world/solid_box.h"

namespace KagiroRacing {

class CarPresenter;
class RaceCar;

// Keeps the drawn cars of an online race apart and inside the circuit: moves only their drawn poses,
// from a safe pose per car towards the newly drawn one in sub-steps. Main thread only.
class OnlineContactWorld {
public:
    static constexpr int Slots = 8;
    static constexpr int MaxSubSteps = 12;
    static constexpr int MaxPasses = 16;
    static constexpr float SweepSlop = 0.002f;
    static constexpr float OverlapSlop = 0.006f;
    static constexpr float BarrierMargin = 0.21f;
    static constexpr int Window = 34;

    using PresenterOf = std::function<CarPresenter*(const RaceCar&)>;

    // The drawn box of a car at a pose (body crush ignored).
    static SolidBox Shape(const RaceCar& car, engine::Vector3 position, float yaw);
    // Sub-steps for a move and a turn (degrees), before the cap of 12.
    static int SubSteps(engine::Vector3 move, float turn);

    // One frame of de-overlapping of the first 8 cars' drawn poses.
    void Constrain(const std::vector<RaceCar*>& cars, const PresenterOf& presenter, bool world);
    void Clear() { count = 0; }
    long long Corrections() const { return corrections; }
    int LastSubSteps() const { return lastSubSteps; }

private:
    bool ConstrainWorld(const RaceCar& car, int i, engine::Vector3 from);

    std::array<engine::Vector3, Slots> safe{};
    std::array<engine::Vector3, Slots> moves{};
    std::array<engine::Vector3, Slots> before{};
    std::array<float, Slots> yaw{};
    std::array<float, Slots> turn{};
    std::array<const RaceCar*, Slots> owners{};
    int count = 0;
    long long corrections = 0;
    int lastSubSteps = 0;
};

}  // namespace KagiroRacing
