/*
 * Gives the AI cars their pace and turns it into driving inputs. Assign deals out tiers, lap
 * targets and pit plans, and UpdatePace then eases each car's pace towards what its driver
 * currently aims for. Drive scales the track's speed limit by that pace, lets the navigation
 * adjust speed and lane, and steers at a point ahead. Traffic picks a lane past a slower car or
 * lowers the target speed behind it.
 */
#include "ai/elite_driving.h"

#include "ai/ai_pilot.h"
#include "ai/ai_track_data.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "ai/timed_ai_pace.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

constexpr float Rad2Deg = 57.29578f;

bool SameLevel(const RaceCar& a, const RaceCar& b) {
    return std::fabs(a.position.y - b.position.y) <= 2.5f;
}

// A point expressed in the car's frame: x to the right, z forward.
void ToCarFrame(const RaceCar& car, Vector3 point, float& x, float& z) {
    Vector3 d = point - car.position;
    float yaw = car.yaw / Rad2Deg;
    float s = std::sin(yaw);
    float c = std::cos(yaw);
    x = d.x * c - d.z * s;
    z = d.x * s + d.z * c;
}

}  // namespace

// Clears the AI state of each car first, human ones included, so nothing is left over from an
// earlier setup. The AI cars, those with ids from humans upwards, are then shuffled, and their
// place in that order decides tier and band. Random draws happen in a fixed order, so adding or
// moving one changes the later seeds.
void EliteDriving::Assign(const std::vector<RaceCar*>& cars, int humans, engine::Random& random,
                          float personalAverage) {
    std::vector<RaceCar*> ai;
    for (RaceCar* car : cars) {
        if (!car) continue;
        car->aiPhysics = false;
        car->aiTier = AITier::None;
        car->aiPace = 1.0f;
        AIOf(*car).aiDriver.reset();
        car->aiPerformance = 1.0f;
        car->aiLane = car->lateral;
        if (car->id >= humans) ai.push_back(car);
    }
    int n = static_cast<int>(ai.size());
    while (n > 1) {
        int k = random.Next(n);
        n--;
        std::swap(ai[n], ai[k]);
    }
    for (int i = 0; i < static_cast<int>(ai.size()); ++i) {
        RaceCar& car = *ai[i];
        car.aiPhysics = true;
        car.aiTier = i < AIConfig::FasterCars ? AITier::SuperProfessional : AITier::Professional;
        // The first two cars of the shuffled order get band 0, the next three band 1 and the rest
        // band 2.
        int band = i < 2 ? 0 : (i < 5 ? 1 : 2);
        const std::string& id = car.track->Definition().Id;
        float lap = AIConfig::TargetLap(car.race->rules.ai, id, band, personalAverage);
        int seed = random.Next();
        AIOf(car).aiDriver = std::make_unique<AIDriverPace>(lap, car.aiTier, seed, true);
        float current = AIOf(car).aiDriver->CurrentSeconds(car.race->weather);
        car.aiPace = AIConfig::PaceForSeconds(car.track->Definition().Id, current);
        car.aiPerformance = TimedAIPace::Performance(id, current);
        car.tyres.Install(TyreKind::Soft);
        AIOf(car).aiPit.Configure(random.Next(), car.race->rules.aiPit);
    }
}

void EliteDriving::UpdatePace(const std::vector<RaceCar*>& cars, float dt) {
    for (RaceCar* car : cars) {
        if (!car || !AIOf(*car).aiDriver || car->Done()) continue;
        AIDriverPace& pace = *AIOf(*car).aiDriver;
        pace.Step(*car, dt);
        float s = pace.CurrentSeconds(car->race->weather);
        car->aiPerformance = TimedAIPace::Performance(car->track->Definition().Id, s);
        float wanted = AIConfig::PaceForSeconds(car->track->Definition().Id, s) * pace.Correction;
        // Pace changes by at most 0.035 per second, so a shift of 0.07 takes 2 s and the car does
        // not jump in speed.
        float step = 0.035f * dt;
        if (std::fabs(wanted - car->aiPace) <= step)
            car->aiPace = wanted;
        else
            car->aiPace += wanted > car->aiPace ? step : -step;
    }
}


float EliteDriving::BotTarget(const Circuit& circuit, float d) {
    return circuit.Derived<AITrackData>().Envelope(d);
}

CarInput EliteDriving::Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt) {
    const Circuit& circuit = *car.track;
    float a = 1.0f;
    float env;
    if (car.aiPhysics) {
        // The envelope is scaled by the car's performance relative to the reference index, so a
        // weaker car aims for lower speeds.
        a = std::max(car.PerformanceIndex(), 0.0f) / VehiclePhysics::BotReferenceIndex;
        env = BotTarget(circuit, car.distance);
    } else {
        env = circuit.TargetSpeed(car.distance);
    }
    const float m = car.MotionScale();
    float target = std::min(m * a * env * car.aiPace, car.EffectiveMaxSpeed());
    float lane = 0.0f;
    AIOf(car).aiNavigation.Drive(car, cars, dt, target, lane);

    // The aimed lane slides at no more than 5 per second, which keeps a lane change from jerking
    // the steering.
    float laneStep = 5.0f * dt;
    if (std::fabs(lane - car.aiLane) <= laneStep)
        car.aiLane = lane;
    else
        car.aiLane += lane > car.aiLane ? laneStep : -laneStep;

    // The aim point moves away with speed: 11 ahead at a speed of 20 with a motion scale of 1, and
    // always between 9 and 29.
    float ahead = std::clamp(car.speed / (m > 0.0f ? m : 1.0f) * 0.25f + 6.0f, 9.0f, 29.0f);
    Vector3 aim = circuit.Point(car.distance + ahead, car.aiLane);
    float x, z;
    ToCarFrame(car, aim, x, z);
    // Steers along the arc through the aim point, for a wheelbase of 3.5. A point 1 to the right
    // and 10 ahead gives about 4 degrees. The floor of 8 tames very near points.
    float angle = std::atan2(7.0f * x, std::max(x * x + z * z, 8.0f)) * Rad2Deg;
    float limit = car.SteeringLimit();
    const float steering = limit > 0.0f ? std::clamp(angle / limit, -1.0f, 1.0f) : 0.0f;

    const float v = car.speed;
    float brake = v > target + 0.12f ? std::clamp((v - target) * 0.65f, 0.0f, 1.0f) : 0.0f;
    return CarInput::Direct(brake == 0.0f && v < target + 0.1f ? 1.0f : 0.0f, brake, steering, brake > 0.0f);
}

void EliteDriving::Traffic(RaceCar& car, const std::vector<RaceCar*>& cars, float& target, float& lane) {
    const float v = car.speed;
    const float B = car.BrakingForce();
    // Braking distance at three quarters of the brakes, plus half a second of travel and 10. At a
    // speed of 60 with a braking force of 20 that is 120 + 30 + 10 = 160.
    const float lookAhead = std::max(45.0f, v * v / (2.0f * B * 0.75f) + std::max(v, 0.0f) * 0.5f + 10.0f);
    RaceCar* leader = nullptr;
    float gap = lookAhead;
    for (RaceCar* o : cars) {
        if (!o || o == &car || o->inPitLane || !SameLevel(car, *o)) continue;
        float delta = car.track->Delta(car.distance, o->distance);
        // With a car alongside, the current lane is held unless a passing lane is chosen further
        // down.
        if (std::fabs(delta) < 10.0f && std::fabs(car.lateral - o->lateral) > 2.3f) lane = car.aiLane;
        if (delta > 0.0f && delta < gap && std::fabs(o->lateral - car.lateral) < 2.8f &&
            o->speed < v + 3.0f) {
            leader = o;
            gap = delta;
        }
    }
    if (!leader) return;

    const float range = std::min(lookAhead, gap + 10.0f);
    const float edge = std::min(car.track->HalfWidth() - 1.45f, 3.8f);
    float bestCost = 0.0f;
    bool found = false;
    for (int side : {-1, 1}) {
        float c = std::clamp(leader->lateral + 3.1f * static_cast<float>(side), -edge, edge);
        // Near the road edge the clamp can leave too little room. With an edge of 3.8 and a leader
        // at 2, the right side is only 1.8 away and is dropped, while -1.1 on the left remains.
        if (std::fabs(c - leader->lateral) < 2.8f) continue;
        bool blocked = false;
        for (RaceCar* o : cars) {
            if (!o || o == &car || o == leader || o->inPitLane || !SameLevel(car, *o)) continue;
            float delta = car.track->Delta(car.distance, o->distance);
            if (delta > -10.0f && delta < range && std::fabs(o->lateral - c) < 2.7f) {
                blocked = true;
                break;
            }
        }
        if (blocked) continue;
        float cost = std::fabs(c - car.lateral) + 0.5f * std::fabs(c - car.aiLane);
        if (!found || cost < bestCost) {
            found = true;
            bestCost = cost;
            lane = c;
        }
    }

    // Already beside the leader, so there is no reason to slow down behind it.
    if (gap < 5.8f && std::fabs(car.lateral - leader->lateral) > 2.25f) return;

    const float lv = std::max(leader->speed, 0.0f);
    // Speed from which the car can still slow to the leader's within the gap beyond 6, with extra
    // room when closing in. At equal speeds of 20, a gap of 26 and a braking force of 20, it is
    // about 31.6.
    const float f = std::sqrt(
        lv * lv + 2.0f * B * 0.75f * std::max(0.0f, gap - 6.0f - 0.2f * std::max(0.0f, v - leader->speed)));
    if (f < target - 0.5f && AIOf(car).aiDriver) AIOf(car).aiDriver->TrafficDelay();
    target = std::min(target, f);
}

}  // namespace KagiroRacing
