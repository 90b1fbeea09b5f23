/*
 * Takes the poses held by the presenters, pushes overlapping cars apart and back from walls, and
 * writes the corrected poses back. Constrain measures each car's way from its last kept pose to
 * the drawn one and walks it in equal sub-steps; in each, repeated passes separate pairs and then
 * call ConstrainWorld per car until nothing moves. The kept poses in safe and yaw carry over
 * between frames and belong to the cars in owners, so a changed car list starts them afresh.
 */
#include "online/online_contact_world.h"

#include <algorithm>
#include <cmath>

#include "engine/math/quaternion.h"
#include "online/online_metrics.h"
#include "presentation/car_presenter.h"
#include "presentation/online_motion_buffer.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/vehicle_physics.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {

Vector3 HeadingVector(float yaw) {
    const float r = yaw * 0.017453292f;
    return Vector3(std::sin(r), 0.0f, std::cos(r));
}

float HeadingOf(const Quaternion& rotation) {
    const Vector3 f = rotation * Vector3::Forward();
    float h = std::atan2(f.x, f.z) * 57.29578f;
    if (h < 0.0f) h += 360.0f;
    return h;
}

}  // namespace

// The half width grows with the steering angle and never falls below 1.2: straight ahead 0.95 +
// 0.23 = 1.18 is raised to 1.2, giving a width of 2.44. The centre is lifted by half the height,
// so the box stands on the given position.
SolidBox OnlineContactWorld::Shape(const RaceCar& car, Vector3 position, float heading) {
    const float a = car.steer * VehiclePhysics::MaxSteer(car.speed) * 0.017453292f;
    const float half = std::max(1.2f, 0.95f + 0.23f * std::fabs(std::cos(a)) + 0.37f * std::fabs(std::sin(a)));
    const Vector3 size(2.0f * (half + 0.02f), 1.46f, 5.52f);
    const Vector3 centre = position + HeadingVector(heading) * 0.085f + Vector3::Up() * 0.73f;
    return SolidBox::Make(centre, size, Quaternion::Euler(0.0f, heading, 0.0f));
}

// One sub-step per 1.5 units of travel or 5 degrees of turn, whichever needs more: a move of 4
// with a turn of 12 gives max(2.67, 2.4), so 3. No motion gives 0, which Constrain raises to 1.
int OnlineContactWorld::SubSteps(Vector3 move, float turnDegrees) {
    return static_cast<int>(std::ceil(std::max(move.Magnitude() / 1.5f, std::fabs(turnDegrees) / 5.0f)));
}

void OnlineContactWorld::Constrain(const std::vector<RaceCar*>& cars, const PresenterOf& presenterOf, bool world) {
    ONLINE_METRIC_SCOPE(OnlineMetrics::Area::Contact);
    const int n = std::min(static_cast<int>(cars.size()), Slots);
    std::array<CarPresenter*, Slots> drawn{};
    for (int i = 0; i < n; ++i) {
        drawn[i] = presenterOf ? presenterOf(*cars[i]) : nullptr;
        // One missing presenter ends the whole call, before any kept pose changes.
        if (drawn[i] == nullptr) return;  // nothing is drawn of this car
    }
    bool reseed = n != count;
    for (int i = 0; i < n && !reseed; ++i)
        if (owners[i] != cars[i]) reseed = true;
    int steps = 1;
    for (int i = 0; i < n; ++i) {
        const float h = HeadingOf(drawn[i]->renderRotation);
        if (reseed) {
            owners[i] = cars[i];
            safe[i] = drawn[i]->renderPosition;
            yaw[i] = h;
        }
        moves[i] = drawn[i]->renderPosition - safe[i];
        turn[i] = OnlineMotionBuffer::ShortestTurn(yaw[i], h);
        steps = std::max(steps, SubSteps(moves[i], turn[i]));
    }
    count = n;
    const int s = std::min(std::max(1, steps), MaxSubSteps);
    lastSubSteps = s;
    for (int sub = 0; sub < s; ++sub) {
        for (int i = 0; i < n; ++i) {
            before[i] = safe[i];
            safe[i] = safe[i] + moves[i] / static_cast<float>(s);
            yaw[i] += turn[i] / static_cast<float>(s);
        }
        for (int pass = 0; pass < MaxPasses; ++pass) {
            bool changed = false;
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    SolidBox a = Shape(*cars[i], safe[i], yaw[i]);
                    SolidBox b = Shape(*cars[j], safe[j], yaw[j]);
                    Vector3 normal;
                    float depth = 0.0f;
                    // Only the first pass sweeps over the sub-step's travel. It catches cars that
                    // would pass through each other within the sub-step; pairs already overlapping
                    // at its start are left to the overlap test below.
                    if (pass == 0) {
                        const SolidBox a0 = Shape(*cars[i], before[i], yaw[i]);
                        const SolidBox b0 = Shape(*cars[j], before[j], yaw[j]);
                        if (!SolidBox::Overlap(a0, b0, normal, depth, 0.0f)) {
                            const Vector3 rel = (safe[i] - before[i]) - (safe[j] - before[j]);
                            float t = 0.0f;
                            Vector3 m;
                            if (SolidBox::Sweep(a0, b0, rel, t, m)) {
                                // The closing travel left after the hit, shared by both cars: t =
                                // 0.25 and 1.2 of approach give 0.75 * 1.2 + 0.002 = 0.902, so
                                // 0.451 each.
                                const float push = (1.0f - t) * std::max(0.0f, Vector3::Dot(rel, m)) + SweepSlop;
                                safe[i] = safe[i] - m * (push * 0.5f);
                                safe[j] = safe[j] + m * (push * 0.5f);
                                ++corrections;
                                a = Shape(*cars[i], safe[i], yaw[i]);
                                b = Shape(*cars[j], safe[j], yaw[j]);
                                changed = true;
                            }
                        }
                    }
                    if (SolidBox::Overlap(a, b, normal, depth, 0.0f)) {
                        const float w = depth + OverlapSlop;
                        safe[i] = safe[i] - normal * (w * 0.5f);
                        safe[j] = safe[j] + normal * (w * 0.5f);
                        ++corrections;
                        changed = true;
                    }
                }
            }
            // Walls come after the pairs and may push cars together again, which a following pass
            // can then sort out.
            if (world && n > 0)
                for (int i = 0; i < n; ++i)
                    if (ConstrainWorld(*cars[i], i, pass == 0 ? before[i] : safe[i])) changed = true;
            if (!changed) break;
        }
    }
    for (int i = 0; i < n; ++i) {
        CarPresenter& p = *drawn[i];
        const float h = HeadingOf(p.renderRotation);
        p.renderPosition = safe[i];
        // Turning by the heading difference alone keeps the drawn pitch and roll.
        p.renderRotation = Quaternion::Euler(0.0f, yaw[i] - h, 0.0f) * p.renderRotation;
        p.PlaceModel();
    }
}

bool OnlineContactWorld::ConstrainWorld(const RaceCar& car, int i, Vector3 from) {
    const Vector3 start = safe[i];
    // The world answers on a plain body at the drawn pose; the car itself is never moved.
    ContactBody body = car.Body();
    body.position = safe[i];
    body.yaw = yaw[i];
    body.forward = HeadingVector(yaw[i]);
    body.size.z = 5.52f;
    body.shift = 0.085f;
    Vector3 contact;
    car.race->world.solids.Resolve(body, from, contact);
    Vector3 position = body.position;
    const Circuit& track = *car.track;
    const TrackProjection p = track.Project(position, car.index, Window);
    const Vector3 right = track.Rights()[track.Wrap(p.index)];
    const float r = Shape(car, position, yaw[i]).Radius(right);
    const float f = r + BarrierMargin;
    // With a radius of 1.22 the centre must stay 1.43 inside the barrier: a barrier at 10 allows
    // -8.57 to 8.57.
    float upper = track.BarrierAt(p.index) - f;
    float lower = -upper;
    const PitLane& pit = track.Pit();
    // Beside an opening only the upper limit moves, to the pit barrier. Away from one, a car in
    // the pit lane is held between the track barrier and the pit barrier.
    if (pit.InRange(p.distance)) {
        if (pit.Opening(p.distance)) {
            upper = pit.Barrier() - f;
        } else if (car.inPitLane) {
            lower = f + track.Definition().Barrier;
            upper = pit.Barrier() - f;
        }
    }
    const float limited = std::max(lower, std::min(p.lateral, upper));
    const float excess = p.lateral - limited;
    position = position - right * excess;
    safe[i] = position;
    const Vector3 d = safe[i] - start;
    // Shifts of up to 0.0001 units don't count as a change, so the passes can settle.
    return Vector3::Dot(d, d) > 1e-8f;
}

}  // namespace KagiroRacing
