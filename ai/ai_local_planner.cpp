/*
 * Chooses a lane and a speed cap for an AI car by testing candidate lanes against the track edges,
 * solid objects and other cars. Drive advances the clock, applies the plans that have come due,
 * makes a new observation when one is due and hands the applied lane and cap to the caller.
 * Observe gathers the cars and road stations once, then runs each lane through Probe, which yields
 * a clear distance, a travel time and a speed limit. Finished plans wait in a ring buffer, so the
 * car acts on what it saw one reaction time earlier.
 */
#include "ai/ai_local_planner.h"

#include "ai/ai_pilot.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "ai/elite_driving.h"
#include "engine/math/quaternion.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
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

// Heights more than 2.5 m apart count as separate levels, so a car above or below does not block
// the road.
bool SameLevel(float a, float b) {
    return std::fabs(a - b) <= 2.5f;
}

// The yaw box enclosing a box of full size (x across, y up, z along) looking along a direction with
// the vertical as up: the same box as SolidBox::Make with that look rotation, without the quaternion.
SolidBox LookBox(Vector3 centre, Vector3 size, Vector3 look) {
    Vector3 f = look.Normalized();
    // A move of no length has no direction, so the box stays unrotated.
    if (f.SqrMagnitude() < 1e-12f) return SolidBox::Make(centre, size, Quaternion::Identity());
    Vector3 r = Vector3::Cross(Vector3::Up(), f);
    // A vertical look leaves no right axis to build from, so the quaternion route takes over.
    if (r.SqrMagnitude() < 1e-12f)
        return SolidBox::Make(centre, size, Quaternion::LookRotation(look, Vector3::Up()));
    r = r.Normalized();
    Vector3 u = Vector3::Cross(f, r);
    return SolidBox::FromAxes(centre, size, r, u, f);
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
    // The second modulo keeps k in 0..8 for negative ids too. Id 5 gives 185 % 9 = 5 and a
    // reaction of 0.145 s; the range is 0.12 to 0.16 s.
    int k = ((id * 37) % 9 + 9) % 9;
    reactionSeconds = 0.12f + static_cast<float>(k) * 0.005f;
}

float AILocalPlanner::Horizon(float speed) {
    float v = std::max(speed, 8.0f);
    // At 50 m/s this looks 125 m ahead. Slow cars still get 65 m, and the 190 m ceiling is reached
    // at about 86 m/s.
    return std::clamp(1.8f * v + 35.0f, 65.0f, 190.0f);
}

float AILocalPlanner::Bend(const RaceCar& car) {
    const Circuit& circuit = *car.track;
    return SignedTurn(circuit.Direction(car.distance + 5.0f), circuit.Direction(car.distance + 65.0f)) /
           60.0f;
}

bool AILocalPlanner::ShortcutsAllowed(const RaceCar& car, float bend) const {
    if (!AIOf(car).aiDriver) return false;
    const AIDriverPace& pace = *AIOf(car).aiDriver;
    // Two thresholds stop the choice from flickering: cutting starts when the car is more than 1.5
    // s behind and, once a shortcut plan is in force, goes on until the deficit is down to 0.25 s.
    const bool mode = pace.TargetLimited(car.track->Definition().Id) || pace.ScheduleDeficit > (shortcut ? 0.25f : 1.5f);
    return mode && std::fabs(bend) > 0.0025f;
}

void AILocalPlanner::Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt, float& target,
                           float& lane) {
    clock += dt;
    // Several plans can come due in one long step; they are applied oldest first, so the newest
    // due one stands.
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
        // One call makes at most one observation. After a long step the schedule restarts at the
        // clock instead of catching up on the missed scans.
        nextScan = std::max(nextScan + 0.05f, clock);
        Plan p = Observe(car, cars, target);
        p.due = clock + reactionSeconds;
        // In a full ring this slot is the oldest plan's, so first moves on and count stays at
        // RingSize.
        observations[(first + count) % RingSize] = p;
        if (count < RingSize)
            count++;
        else
            first = (first + 1) % RingSize;
        decisions++;
    }
    // The lap is marked as spoiled only if traffic really costs speed, here a cap more than 0.5
    // m/s under the target.
    if (trafficDelay && speedLimit < target - 0.5f && AIOf(car).aiDriver) AIOf(car).aiDriver->TrafficDelay();
    lane = wantedLane;
    target = std::min(target, speedLimit);
}

AILocalPlanner::Plan AILocalPlanner::Observe(RaceCar& car, const std::vector<RaceCar*>& cars, float t0) {
    const Circuit& circuit = *car.track;
    const float v = std::max(car.speed, 8.0f);
    const float H = Horizon(car.speed);
    const float h = car.track->HalfWidth();
    const float B = car.BrakingForce();
    const float R = reactionSeconds;

    Obstacle obstacles[16];
    const int obstacleCount = Gather(car, cars, obstacles, 16);
    Stations stations;
    Prepare(car, H, stations);
    float ignoredCost = 0.0f, ignoredLimit = 0.0f;
    // The lane being driven is probed before the others, because its reach decides whether leaving
    // the road is acceptable and how soon the car must slow.
    const float reach0 =
        Probe(car, obstacles, obstacleCount, stations, car.aiLane, H, t0, ignoredCost, ignoredLimit);
    const bool blocked = reach0 < H - 0.1f;

    const float bend = Bend(car);
    const bool allowShortcut = ShortcutsAllowed(car, bend);
    // Weight per metre off the centre line, in seconds like the probe's cost: a lane 5 m out pays
    // 0.8 s normally but 0.02 s when cutting is allowed.
    const float w = allowShortcut ? 0.004f : 0.16f;

    // With a half width of 6 m the last six lanes are 5.35 m inside the road edge's limit and 6.65
    // and 8.5 m beyond it, on both sides.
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
    for (int ci = 0; ci < 11; ++ci) {
        const float l = candidates[ci];
        if (street && std::fabs(l) > h - 1.6f) continue;
        // Lanes beyond the road are open only when the current lane is blocked, or for cutting on
        // the inner side of the bend, where bend and lane have the same sign.
        if (std::fabs(l) > h && !blocked && !(allowShortcut && bend * l > 0.0f)) continue;
        // A lane already scored gives the same probe and can win neither the score (the earlier wins a
        // tie) nor the reach (strictly farther wins).
        bool repeated = false;
        for (int cj = 0; cj < ci; ++cj) repeated = repeated || candidates[cj] == l;
        if (repeated) continue;
        float cost = 0.0f, limit = t0;
        float reach = Probe(car, obstacles, obstacleCount, stations, l, H, t0, cost, limit);
        if (reach > farReach) {
            farReach = reach;
            farLane = l;
        }
        if (reach >= H - 0.1f) {
            // The two change terms make a lane 5 m from both the driven and the wanted one cost
            // 0.08 s more, so small gains in time do not make the car weave.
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
        // No lane is clear, so take the one that reaches farthest at a speed from which 65%
        // braking stops 6 m short of the obstacle. With B 20, reach 60, v 30 and R 0.12, 50.4 m
        // remain and the cap is about 36 m/s.
        plan.limit = std::sqrt(2.0f * B * 0.65f * std::max(0.0f, farReach - v * R - 6.0f));
    }
    // This holds even if another lane is clear, since the car needs some distance to leave the one
    // it is in.
    if (reach0 < H) {
        plan.limit = std::min(plan.limit, std::sqrt(2.0f * B * 0.7f * std::max(0.0f, reach0 - v * R - 5.0f)));
    }

    float laneCopy = plan.lane;
    // Traffic gets a copy of the lane, so only its effect on the speed limit reaches the plan.
    EliteDriving::Traffic(car, cars, plan.limit, laneCopy);

    for (const RaceCar* o : cars) {
        if (!o || o == &car || o->inPitLane || !SameLevel(o->position.y, car.position.y)) continue;
        float delta = car.track->Delta(car.distance, o->distance);
        if (delta <= 0.0f || std::fabs(o->lateral - car.lateral) >= 3.2f) continue;
        // A clear lane that passes the car ahead outside the leader width (2.8 m) is not held behind
        // it: the probe already found no conflict, and the cap would keep a passing car trailing at
        // 2.8..3.2 m beside it for good.
        if (clear && std::fabs(o->lateral - plan.lane) >= 2.8f) continue;
        float os = std::max(o->speed, 0.0f);
        // Beyond 7 m and the closing distance during the reaction, the car may exceed its leader
        // by what it can brake off. A leader at 40 m/s, 27 m ahead and closing at 10 m/s, with R
        // 0.12 and B 20, leaves 18.8 m and a cap near 45.7 m/s. With no gap left the cap is the
        // leader's speed.
        float gap = std::max(0.0f, delta - 7.0f - R * std::max(0.0f, car.speed - o->speed));
        plan.limit = std::min(plan.limit, std::sqrt(os * os + 2.0f * B * 0.65f * gap));
    }

    // With under 5 m of reach the braking cap above is zero and the car would stay put. If a clear
    // lane exists and a car is close alongside, it may creep at 4 m/s to get free.
    if (reach0 < 5.0f && clear && car.speed < 4.0f) {
        for (const RaceCar* o : cars) {
            if (!o || o == &car) continue;
            if (std::fabs(car.track->Delta(car.distance, o->distance)) < 5.8f &&
                std::fabs(o->lateral - car.lateral) > 2.25f) {
                plan.limit = std::max(plan.limit, 4.0f);
            }
        }
    }

    plan.shortcut = std::fabs(plan.lane) > h;
    plan.traffic = blocked;
    return plan;
}

int AILocalPlanner::Gather(const RaceCar& car, const std::vector<RaceCar*>& cars, Obstacle* out,
                           int capacity) const {
    int n = 0;
    for (const RaceCar* o : cars) {
        if (!o || o == &car || o->inPitLane || n >= capacity) continue;
        Obstacle& ob = out[n++];
        ob.car = o;
        ob.box = o->Box(o->position);
        ob.velocity = o->Forward() * std::max(o->speed, 0.0f);
        ob.y = o->position.y;
        ob.radius = std::sqrt(ob.box.halfX * ob.box.halfX + ob.box.halfZ * ob.box.halfZ);
        // The longest horizon, the other car's travel over the 2.5 s limit of the prediction, and
        // room for the boxes. A car farther away cannot meet a probe that stays within that
        // horizon.
        float reach = 190.0f + 2.5f * std::max(o->speed, 0.0f) + 2.0f * ob.radius + 10.0f;
        ob.reachSquared = reach * reach;
    }
    return n;
}

float AILocalPlanner::Path(const RaceCar& car, const std::vector<RaceCar*>& cars, float L, float H, float t0,
                           float& cost, float& limit) const {
    Obstacle obstacles[16];
    int n = Gather(car, cars, obstacles, 16);
    Stations stations;
    Prepare(car, H, stations);
    return Probe(car, obstacles, n, stations, L, H, t0, cost, limit);
}

void AILocalPlanner::Prepare(const RaceCar& car, float H, Stations& st) {
    const Circuit& circuit = *car.track;
    const BreakableBarriers& barriers = car.race->world.barriers;
    // Stations lie at most 6 m apart: 65 m takes 11 and 190 m takes 32. They are numbered from 1,
    // so slot 0 of the arrays stays unset.
    const int n = std::min(static_cast<int>(std::ceil(H / 6.0f)), Stations::Max);
    st.n = n;
    const float length = car.track->Length();
    const float step = circuit.Step();
    const auto& points = circuit.Points();
    const auto& rights = circuit.Rights();
    for (int i = 1; i <= n; ++i) {
        const float along = static_cast<float>(i) * H / static_cast<float>(n);
        const float s = car.distance + along;
        st.along[i] = along;
        st.s[i] = s;
        // The centre-line sample pair of Circuit::Point, so that centre + right x lateral is that point.
        float d = s - length * std::floor(s / length);
        d = std::clamp(d, 0.0f, length);
        const float u = d / step;
        const int k = static_cast<int>(u);
        const int i0 = circuit.Wrap(k);
        const int i1 = circuit.Wrap(i0 + 1);
        const float f = std::clamp(u - static_cast<float>(k), 0.0f, 1.0f);
        st.centre[i] = Vector3::LerpUnclamped(points[i0], points[i1], f);
        st.right[i] = Vector3::LerpUnclamped(rights[i0], rights[i1], f);
        st.edge[0][i] = barriers.Edge(s, -1, false);
        st.edge[1][i] = barriers.Edge(s, 1, false);
        st.envelope[i] = EliteDriving::BotTarget(circuit, s);
        st.kbReady[i] = false;
    }
}

float AILocalPlanner::Probe(const RaceCar& car, const Obstacle* obstacles, int obstacleCount, Stations& st,
                            float L, float H, float t0, float& cost, float& limit) const {
    const Circuit& circuit = *car.track;
    WorldSolids& solids = car.race->world.solids;
    const bool anySolids = !solids.boxes.empty();
    const float h = car.track->HalfWidth();
    const float B = car.BrakingForce();
    const float R = reactionSeconds;
    const float m = car.MotionScale();
    const float grip = car.tyres.Grip(car.race->weather.GripMultiplier);
    const VehiclePhysics& vehicle = car.race->rules.vehicle;
    const float speed = car.speed;
    cost = 0.0f;
    limit = t0;
    Vector3 from = car.position;
    Vector3 previous = car.Forward();
    float travelled = 0.0f;
    const float blend = std::clamp(0.95f * speed, 27.0f, 90.0f);
    const int n = st.n;
    if (n <= 0) return H;

    // Cars that cannot come near the probe over the horizon are left out of the per-step tests.
    const Obstacle* nearby[16];
    int nearbyCount = 0;
    for (int k = 0; k < obstacleCount; ++k) {
        if ((obstacles[k].car->position - car.position).SqrMagnitude() <= obstacles[k].reachSquared)
            nearby[nearbyCount++] = &obstacles[k];
    }
    // Horizontal bounding radius of the 3.1 x 6.2 m probe box (a slope only shortens its yaw extent).
    const float probeRadius = std::sqrt(1.55f * 1.55f + 3.1f * 3.1f) + 1.0f;

    for (int i = 1; i <= n; ++i) {
        const float along = st.along[i];
        const float s = st.s[i];
        const float t = std::clamp(along / blend, 0.0f, 1.0f);
        // Smooth step from the present lateral position to the lane, level at both ends. At 60 m/s
        // the change takes 57 m, so a move from 0 to 3.4 is at 1.7 after 28.5 m.
        const float e = 3.0f * t * t - 2.0f * t * t * t;
        const float lat = car.lateral + e * (L - car.lateral);

        const int side = lat < 0.0f ? -1 : 1;
        const bool off = std::fabs(lat) > h;
        const float margin = off ? 2.7f : 1.75f;
        // Ends at the last station that kept its margin, which is 0 when the first one already
        // fails.
        if (std::fabs(lat) > st.edge[side < 0 ? 0 : 1][i] - margin)
            return static_cast<float>(i - 1) * H / static_cast<float>(n);

        const Vector3 P = st.centre[i] + st.right[i] * lat + Vector3(0.0f, 0.1f, 0.0f);
        const Vector3 move = P - from;
        const float d = move.Magnitude();

        float f = 1.0f;
        if (anySolids && solids.SweepPath(from, P, 1.55f, 3.1f, f)) return travelled + d * f;

        if (nearbyCount > 0) {
            // Other cars are taken to hold speed and heading until the probe is halfway along this
            // step. After 57 m plus half of 6 m at 30 m/s that is 2 s, so a car doing 20 m/s is
            // tested 40 m farther on.
            const float tp = std::min((travelled + 0.5f * d) / std::max(speed, 10.0f), 2.5f);
            const Vector3 centre = from + Vector3(0.0f, 0.73f, 0.0f);
            bool built = false;
            SolidBox probe;
            for (int k = 0; k < nearbyCount; ++k) {
                const Obstacle& o = *nearby[k];
                if (!SameLevel(o.y, from.y)) continue;
                SolidBox box = o.box;
                box.center += o.velocity * tp;
                // Too far apart to touch even at the end of the move: neither overlap nor sweep hit.
                Vector3 gap = box.center - centre;
                gap.y = 0.0f;
                const float reach = probeRadius + o.radius + d;
                if (gap.SqrMagnitude() > reach * reach) continue;
                // The probe box depends only on this step's move, so it is built once, for the
                // first car near enough to need it.
                if (!built) {
                    probe = LookBox(centre, Vector3(3.1f, 1.46f, 6.2f), move);
                    built = true;
                }
                Vector3 normal;
                float depth = 0.0f;
                if (SolidBox::Overlap(probe, box, normal, depth, 0.0f)) {
                    // An overlap ends the probe only if the move goes more than 0.02 m along the
                    // normal. Otherwise a car already in contact would find every lane blocked.
                    if (Vector3::Dot(move, normal) > 0.02f) return travelled;
                } else {
                    float fraction = 1.0f;
                    if (SolidBox::Sweep(probe, box, move, fraction, normal)) return travelled;
                }
            }
        }

        Vector3 dir(move.x, 0.0f, move.z);
        const float dl = dir.Magnitude();
        dir = dl < 1e-5f ? Vector3::Zero() : dir / dl;
        const float g = grip * (off ? vehicle.OffRoadGripMultiplier : 1.0f) * 0.88f;
        const float grip0 = vehicle.BotMechanicalGrip * m * m * g;
        // The squared speed that 65% braking can shed before this station, after the reaction
        // distance and 4 m in hand; it is zero for near stations.
        const float run = 2.0f * B * 0.65f * std::max(0.0f, along - speed * R - 4.0f);
        auto cornerLimit = [&](float turn) {
            const float k = turn * Deg2Rad / std::max(d, 3.0f);
            // Downforce grows with the square of speed, so its share is taken off the curvature
            // instead of being added to the grip. The floor keeps the divisor positive where
            // downforce alone would hold the bend.
            const float vc = std::sqrt(grip0 / std::max(k - vehicle.BotAerodynamicGrip * g, 5e-4f));
            return std::sqrt(vc * vc + run);
        };
        // The corner limit falls as the turn grows: when it holds at a turn no smaller than the true
        // one (acos c <= pi sqrt((1 - c) / 2), with room for rounding), it holds at the true turn and
        // cannot lower the limit, and the arc cosine is not needed.
        bool bounded = false;
        if (grip0 > 0.0f) {
            const float denom = std::sqrt(previous.SqrMagnitude() * dir.SqrMagnitude());
            if (denom >= 1e-15f) {
                const float c = std::clamp(Vector3::Dot(previous, dir) / denom, -1.0f, 1.0f);
                const float most = 3.1415927f * std::sqrt((1.0f - c) * 0.5f) * 57.29578f * 1.001f + 1e-4f;
                bounded = cornerLimit(most) >= limit;
            }
        }
        if (!bounded) limit = std::min(limit, cornerLimit(Vector3::Angle(previous, dir)));

        float vs = std::min(st.envelope[i] * car.aiPace * m, t0);
        if (off) {
            // The centre-line curvature is worked out by the first lane that leaves the road here
            // and reused by the later ones.
            if (!st.kbReady[i]) {
                st.kb[i] = SignedTurn(circuit.Direction(s - 3.0f), circuit.Direction(s + 3.0f)) / 6.0f;
                st.kbReady[i] = true;
            }
            const float kb = st.kb[i];
            // Moving towards the inside tightens the line: a curvature of 0.02 at 10 m inside
            // becomes 0.02 / 0.8 = 0.025, a 40 m radius instead of 50 m. The 0.18 floor avoids a
            // blow-up near the bend's centre.
            const float kp = std::fabs(kb / std::max(1.0f - lat * kb, 0.18f));
            const float go = grip * vehicle.OffRoadGripMultiplier;
            const float voff = std::min(std::sqrt(vehicle.BotMechanicalGrip * m * m * go /
                                                  std::max(kp - vehicle.BotAerodynamicGrip * go, 5e-4f)),
                                        car.EffectiveMaxSpeed() * vehicle.OffRoadMultiplier);
            vs = std::min(vs, voff);
            limit = std::min(limit, std::sqrt(vs * vs + 2.0f * B * 0.7f * std::max(0.0f, along - speed * R)));
        }
        // The floor of 8 m/s keeps a very slow stretch from adding unbounded time.
        cost += d / std::max(vs, 8.0f);
        travelled += d;
        from = P;
        previous = dir;
    }
    // Exactly H, so the caller's test for a reach below H fails on a clear lane.
    return H;
}

}  // namespace KagiroRacing
