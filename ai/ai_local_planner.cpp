#include "ai/ai_local_planner.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "ai/elite_driving.h"
#include "engine/math/quaternion.h"
#include "race/circuit.h"
#include "race/race_car.h"
#include "race/vehicle_physics.h"
#include "world/breakable_barriers.h"
#include "world/solid_box.h"
#include "world/world_solids.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr float Deg2Rad = 0.017453292f;

// Signed turn between two directions about the vertical axis, radians, right turn positive.
float SignedTurn(Vector3 from, Vector3 to) {
    return Vector3::SignedAngle(from, to, Vector3::Up()) * Deg2Rad;
}

bool SameLevel(float a, float b) {
    return std::fabs(a - b) <= 2.5f;
}

}  // namespace

void AILocalPlanner::Reset(int id) {
    first = 0;
    count = 0;
    clock = 0.0f;
    nextScan = 0.0f;
    shortcut = false;
    trafficDelay = false;
    decisions = 0;
    wantedLane = 0.0f;
    speedLimit = std::numeric_limits<float>::infinity();
    int k = ((id * 37) % 9 + 9) % 9;
    reactionSeconds = 0.12f + static_cast<float>(k) * 0.005f;
}

float AILocalPlanner::Horizon(float speed) {
    float v = std::max(speed, 8.0f);
    return std::clamp(1.8f * v + 35.0f, 65.0f, 190.0f);
}

void AILocalPlanner::Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt, float& target,
                           float& lane) {
    clock += dt;
    while (count > 0 && observations[first].due <= clock) {
        const Plan& p = observations[first];
        wantedLane = p.lane;
        speedLimit = p.limit;
        shortcut = p.shortcut;
        trafficDelay = p.traffic;
        first = (first + 1) % RingSize;
        count--;
    }
    if (clock >= nextScan) {
        nextScan = std::max(nextScan + 0.05f, clock);
        Plan p = Observe(car, cars, target);
        p.due = clock + reactionSeconds;
        observations[(first + count) % RingSize] = p;
        if (count < RingSize)
            count++;
        else
            first = (first + 1) % RingSize;
        decisions++;
    }
    if (trafficDelay && speedLimit < target - 0.5f && car.aiDriver) car.aiDriver->TrafficDelay();
    lane = wantedLane;
    target = std::min(target, speedLimit);
}

AILocalPlanner::Plan AILocalPlanner::Observe(RaceCar& car, const std::vector<RaceCar*>& cars, float t0) {
    const Circuit& circuit = *car.track;
    const float v = std::max(car.speed, 8.0f);
    const float H = Horizon(car.speed);
    const float h = Circuit::HalfWidth();
    const float B = car.BrakingForce();
    const float R = reactionSeconds;

    float ignoredCost = 0.0f, ignoredLimit = 0.0f;
    const float reach0 = Path(car, cars, car.aiLane, H, t0, ignoredCost, ignoredLimit);
    const bool blocked = reach0 < H - 0.1f;

    const float bend =
        SignedTurn(circuit.Direction(car.distance + 5.0f), circuit.Direction(car.distance + 65.0f)) / 60.0f;

    bool allowShortcut = false;
    float w = 0.16f;
    if (car.aiDriver) {
        const AIDriverPace& pace = *car.aiDriver;
        bool mode = pace.TargetLimited() || pace.ScheduleDeficit > (shortcut ? 0.25f : 1.5f);
        if (mode && std::fabs(bend) > 0.0025f) {
            allowShortcut = true;
            w = 0.004f;
        }
    }

    const float candidates[] = {0.0f,      wantedLane, car.lateral, -3.4f,     3.4f,    0.65f - h,
                                h - 0.65f, -0.65f - h, h + 0.65f,   -2.5f - h, h + 2.5f};
    const bool street = circuit.Definition().Street();

    float farReach = -1.0f;
    float farLane = 0.0f;
    bool clear = false;
    float bestScore = 0.0f;
    Plan plan;
    plan.lane = 0.0f;
    plan.limit = t0;
    for (float l : candidates) {
        if (street && std::fabs(l) > h - 1.6f) continue;
        if (std::fabs(l) > h && !blocked && !(allowShortcut && bend * l > 0.0f)) continue;
        float cost = 0.0f, limit = t0;
        float reach = Path(car, cars, l, H, t0, cost, limit);
        if (reach > farReach) {
            farReach = reach;
            farLane = l;
        }
        if (reach >= H - 0.1f) {
            float score = cost + 0.008f * std::fabs(l - car.aiLane) + 0.008f * std::fabs(l - wantedLane) +
                          w * std::fabs(l) + (std::fabs(l) > h ? 0.1f : 0.0f);
            if (!clear || score < bestScore) {
                clear = true;
                bestScore = score;
                plan.lane = l;
                plan.limit = limit;
            }
        }
    }
    if (!clear) {
        plan.lane = farLane;
        plan.limit = std::sqrt(2.0f * B * 0.65f * std::max(0.0f, farReach - v * R - 6.0f));
    }
    if (reach0 < H) {
        plan.limit = std::min(plan.limit, std::sqrt(2.0f * B * 0.7f * std::max(0.0f, reach0 - v * R - 5.0f)));
    }

    float laneCopy = plan.lane;
    EliteDriving::Traffic(car, cars, plan.limit, laneCopy);

    for (const RaceCar* o : cars) {
        if (!o || o == &car || o->inPitLane || !SameLevel(o->position.y, car.position.y)) continue;
        float delta = Circuit::Delta(car.distance, o->distance);
        if (delta <= 0.0f || std::fabs(o->lateral - car.lateral) >= 3.2f) continue;
        float os = std::max(o->speed, 0.0f);
        float gap = std::max(0.0f, delta - 7.0f - R * std::max(0.0f, car.speed - o->speed));
        plan.limit = std::min(plan.limit, std::sqrt(os * os + 2.0f * B * 0.65f * gap));
    }

    if (reach0 < 5.0f && clear && car.speed < 4.0f) {
        for (const RaceCar* o : cars) {
            if (!o || o == &car) continue;
            if (std::fabs(Circuit::Delta(car.distance, o->distance)) < 5.8f &&
                std::fabs(o->lateral - car.lateral) > 2.25f) {
                plan.limit = std::max(plan.limit, 4.0f);
            }
        }
    }

    plan.shortcut = std::fabs(plan.lane) > h;
    plan.traffic = blocked;
    return plan;
}

float AILocalPlanner::Path(const RaceCar& car, const std::vector<RaceCar*>& cars, float L, float H, float t0,
                           float& cost, float& limit) const {
    Circuit& circuit = *car.track;
    const float h = Circuit::HalfWidth();
    const float B = car.BrakingForce();
    const float R = reactionSeconds;
    const float m = car.MotionScale();
    const float grip = car.tyres.Grip();
    cost = 0.0f;
    limit = t0;
    Vector3 from = car.position;
    Vector3 previous = car.Forward();
    float travelled = 0.0f;
    const float blend = std::clamp(0.95f * car.speed, 27.0f, 90.0f);
    const int n = static_cast<int>(std::ceil(H / 6.0f));
    if (n <= 0) return H;

    // Cars that cannot come near the probe over the horizon are left out of the per-step tests.
    const RaceCar* nearby[16];
    int nearbyCount = 0;
    for (const RaceCar* o : cars) {
        if (!o || o == &car || o->inPitLane || nearbyCount >= 16) continue;
        float reach = H + 2.5f * std::max(o->speed, 0.0f) + 12.0f;
        if ((o->position - car.position).SqrMagnitude() <= reach * reach) nearby[nearbyCount++] = o;
    }

    for (int i = 1; i <= n; ++i) {
        const float along = static_cast<float>(i) * H / static_cast<float>(n);
        const float s = car.distance + along;
        const float t = std::clamp(along / blend, 0.0f, 1.0f);
        const float e = 3.0f * t * t - 2.0f * t * t * t;
        const float lat = car.lateral + e * (L - car.lateral);

        const int side = lat < 0.0f ? -1 : 1;
        const bool off = std::fabs(lat) > h;
        const float margin = off ? 2.7f : 1.75f;
        if (std::fabs(lat) > circuit.Barriers().Edge(s, side, false) - margin)
            return static_cast<float>(i - 1) * H / static_cast<float>(n);

        const Vector3 P = circuit.Point(s, lat) + Vector3(0.0f, 0.1f, 0.0f);
        const Vector3 move = P - from;
        const float d = move.Magnitude();

        float f = 1.0f;
        if (circuit.Solids().SweepPath(from, P, 1.55f, 3.1f, f)) return travelled + d * f;

        if (nearbyCount > 0) {
            Quaternion look = move.SqrMagnitude() > 1e-10f ? Quaternion::LookRotation(move, Vector3::Up())
                                                           : Quaternion::Identity();
            SolidBox probe =
                SolidBox::Make(from + Vector3(0.0f, 0.73f, 0.0f), Vector3(3.1f, 1.46f, 6.2f), look);
            const float tp = std::min((travelled + 0.5f * d) / std::max(car.speed, 10.0f), 2.5f);
            for (int k = 0; k < nearbyCount; ++k) {
                const RaceCar* o = nearby[k];
                if (!SameLevel(o->position.y, from.y)) continue;
                SolidBox box =
                    SolidBox::Car(*o, o->position + o->Forward() * (std::max(o->speed, 0.0f) * tp));
                Vector3 normal;
                float depth = 0.0f;
                if (SolidBox::Overlap(probe, box, normal, depth, 0.0f)) {
                    if (Vector3::Dot(move, normal) > 0.02f) return travelled;
                } else {
                    float fraction = 1.0f;
                    if (SolidBox::Sweep(probe, box, move, fraction, normal)) return travelled;
                }
            }
        }

        Vector3 dir(move.x, 0.0f, move.z);
        float dl = dir.Magnitude();
        dir = dl < 1e-5f ? Vector3::Zero() : dir / dl;
        float a = Vector3::Angle(previous, dir);
        float k = a * Deg2Rad / std::max(d, 3.0f);
        float g = grip * (off ? VehiclePhysics::OffRoadGripMultiplier : 1.0f) * 0.88f;
        float vc = std::sqrt(AIConfig::BotMechanicalGrip * m * m * g /
                             std::max(k - AIConfig::BotAerodynamicGrip * g, 5e-4f));
        limit = std::min(
            limit, std::sqrt(vc * vc + 2.0f * B * 0.65f * std::max(0.0f, along - car.speed * R - 4.0f)));

        float vs = std::min(EliteDriving::BotTarget(circuit, s) * car.aiPace * m, t0);
        if (off) {
            float kb = SignedTurn(circuit.Direction(s - 3.0f), circuit.Direction(s + 3.0f)) / 6.0f;
            float kp = std::fabs(kb / std::max(1.0f - lat * kb, 0.18f));
            float go = grip * VehiclePhysics::OffRoadGripMultiplier;
            float voff = std::min(std::sqrt(AIConfig::BotMechanicalGrip * m * m * go /
                                            std::max(kp - AIConfig::BotAerodynamicGrip * go, 5e-4f)),
                                  car.EffectiveMaxSpeed() * VehiclePhysics::OffRoadMultiplier);
            vs = std::min(vs, voff);
            limit =
                std::min(limit, std::sqrt(vs * vs + 2.0f * B * 0.7f * std::max(0.0f, along - car.speed * R)));
        }
        cost += d / std::max(vs, 8.0f);
        travelled += d;
        from = P;
        previous = dir;
    }
    return H;
}

}  // namespace KagiroRacing
