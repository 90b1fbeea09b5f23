/*
 * Takes an AI car through a pit visit, from the lap it is due to the moment it is back at the pit
 * exit. Drive plans the visit inside a window before the pits, steers the car towards the entry
 * and records the traffic list. Step takes over at the entry: it times the route once, then moves
 * the car along it by a route clock that runs slower or stops when other cars or the crew are in
 * the way. Configure has to come first, because without its random source no visit is planned.
 */
#include "ai/ai_pit_strategy.h"

#include "ai/ai_pilot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ai/ai_pit_config.h"
#include "ai/pit_driving.h"
#include "ai/pit_traffic.h"
#include "engine/core/log.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/vehicle_physics.h"
#include "world/solid_box.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

// Cars more than 2.5 apart in height are on different levels, for example where one road crosses
// above another, and are left out as traffic.
bool SameLevel(const RaceCar& a, const RaceCar& b) {
    return std::fabs(a.position.y - b.position.y) <= 2.5f;
}

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// The car's full-throttle pull at a speed, as its own physics gives it on the road.
float Pull(const RaceCar& car, float speed) {
    const float p = car.MotionScale();
    const float top = car.EffectiveMaxSpeed();
    const float r = top > 0.0f ? Clamp01(speed / top) : 1.0f;
    // The bracket falls evenly from 1 at standstill to 0.46 at top speed, so at half speed it is
    // 0.5 * 0.54 + 0.46 = 0.73. A car with no top speed gets the 0.46 end.
    return p * p * std::max(car.PerformanceIndex(), 0.0f) * VehiclePhysics::Acceleration *
           ((1.0f - r) * 0.54f + 0.46f);
}

// The path speed of a leg at a clock.
float LegSpeed(const std::vector<AIPitStrategy::RouteKnot>& leg, float clock) {
    if (leg.empty() || clock <= leg.front().clock) return leg.empty() ? 0.0f : leg.front().speed;
    if (clock >= leg.back().clock) return leg.back().speed;
    // upper_bound finds the first knot strictly later than the clock, so the two knots used differ
    // in time and the division below cannot be by zero, even where knots share a clock.
    const auto next = std::upper_bound(leg.begin(), leg.end(), clock,
                                       [](float c, const AIPitStrategy::RouteKnot& k) { return c < k.clock; });
    const AIPitStrategy::RouteKnot& a = *(next - 1);
    return a.speed + (next->speed - a.speed) * (clock - a.clock) / (next->clock - a.clock);
}

// The route position of a leg at a clock; the speed changes evenly between knots.
float LegRoute(const std::vector<AIPitStrategy::RouteKnot>& leg, float clock) {
    // Unlike LegSpeed this needs at least one knot; RouteAt checks for an empty leg before
    // calling.
    if (clock <= leg.front().clock) return leg.front().route;
    if (clock >= leg.back().clock) return leg.back().route;
    const auto next = std::upper_bound(leg.begin(), leg.end(), clock,
                                       [](float c, const AIPitStrategy::RouteKnot& k) { return c < k.clock; });
    const AIPitStrategy::RouteKnot& a = *(next - 1);
    const AIPitStrategy::RouteKnot& b = *next;
    const float t = clock - a.clock;
    // Distance under constant acceleration since knot a. From speed 10 to 20 over 2 s, after 1 s
    // it is 1 * (10 + 10 * 1 / 4) = 12.5.
    const float moved = t * (a.speed + (b.speed - a.speed) * t / (2.0f * (b.clock - a.clock)));
    const float length = b.path - a.path;
    // Path length and route position differ when the car also moves sideways, so the distance
    // covered is turned into a share of the path and that share is applied to the route.
    return a.route + (b.route - a.route) * (length > 0.0f ? Clamp01(moved / length) : 1.0f);
}

}  // namespace

AIPitStrategy::AIPitStrategy() {
    // No lap number reaches this value, so Drive plans nothing until Configure draws a real lap.
    nextLap = std::numeric_limits<int>::max();
}

AIPitStrategy::~AIPitStrategy() = default;

bool AIPitStrategy::Servicing() const {
    // The small tolerance at both ends keeps rounding in the clock from hiding the first moment of
    // the stop or stretching its last.
    return timing && entrySeconds - 1e-5f <= routeClock && routeClock < entrySeconds + stopSeconds - 1e-5f;
}

float AIPitStrategy::ServiceProgress() const {
    if (stopSeconds <= 0.0f) return 0.0f;
    return Clamp01((routeClock - entrySeconds) / stopSeconds);
}

// Puts the rules in order before use: at least one lap between visits, a maximum not below the
// minimum, and total times within 10 to 20. Reset runs last because it draws the first pit lap
// from the new generator and limits.
void AIPitStrategy::Configure(int seed, const AIPitRules& rules) {
    random = std::make_unique<engine::Random>(static_cast<uint64_t>(static_cast<int64_t>(seed)));
    minLaps = std::max(rules.MinLapInterval, 1);
    maxLaps = std::max(rules.MaxLapInterval, minLaps);
    minSeconds = std::clamp(rules.MinTotalSeconds, 10.0f, 20.0f);
    maxSeconds = std::clamp(rules.MaxTotalSeconds, minSeconds, 20.0f);
    Reset();
}

void AIPitStrategy::Reset() {
    planned = timing = hasCommand = recovering = false;
    visits = decisions = lastLap = pitLap = 0;
    stoppedSeconds = routeClock = targetSeconds = lastVisit = 0.0f;
    traffic.clear();
    hasTraffic = false;
    enteredAt = 0.0;
    LastStopSeconds = BlockedSeconds = 0.0f;
    LastEntryTime = LastExitTime = 0.0;
    VisitDurations.clear();
    StintDistances.clear();
    VisitLapIndices.clear();
    VisitTrafficDelays.clear();
    VisitLapNumbers.clear();
    approachSeconds = 0.0f;
    GiveUps = 0;
    // The generator is kept, not reseeded, so a reset continues its sequence and uses up one draw.
    nextLap = random ? Interval() : std::numeric_limits<int>::max();
}

// Dropping the generator is what keeps visits off: Drive then returns at once and a later Reset
// sets nextLap out of reach. The figures of past visits stay.
void AIPitStrategy::Disable() {
    planned = timing = hasCommand = recovering = false;
    random.reset();
    nextLap = std::numeric_limits<int>::max();
}

int AIPitStrategy::Interval() {
    if (!random) return std::numeric_limits<int>::max();
    return random->Range(minLaps, maxLaps + 1);
}

std::optional<CarInput> AIPitStrategy::Drive(const RaceCar& car, int, int laps,
                                             const std::vector<RaceCar*>& cars) {
    // Stored before any early return, because QueueSpeed, MergeOccupied and ClearMove read this
    // list during Step. The pointers are not owned, so the cars must outlive their use here.
    traffic.assign(cars.begin(), cars.end());
    hasTraffic = true;
    if (!random || laps < 2 || car.Done()) return std::nullopt;
    const float s = car.track->Pit().Signed(car.distance);
    if (!planned) {
        if (!car.progress.started) return std::nullopt;
        const int lap = car.progress.laps + 1;
        // A missed window is made up on a later lap, since nextLap only has to be reached, but the
        // final lap is excluded. With nextLap 3 in a 5-lap race, laps 3 and 4 qualify and lap 5
        // does not.
        if (!(nextLap <= lap && lap < laps) || s < AIPitConfig::PlanStart || s > AIPitConfig::PlanEnd)
            return std::nullopt;
        pitLap = lap;
        planned = true;
        timing = false;
        approachSeconds = 0.0f;
        decisions++;
        int running = 1;
        for (const RaceCar* o : cars) {
            if (o && o != &car && !o->Done()) running++;
        }
        const float u = static_cast<float>(random->NextDouble());
        // More running cars lower the cap, down to 10. With 4 running the cap is 16, so a draw of
        // 18 becomes 16. The figure stands until PlanRoute replaces it with the time of the real
        // route.
        targetSeconds =
            std::min(std::max(AIPitConfig::MaximumVisitSeconds - static_cast<float>(running), 10.0f),
                     minSeconds + (maxSeconds - minSeconds) * u);
    }
    // Step moves the car along the route in this phase, so no new driving input is worked out
    // here.
    if (timing) {
        CarInput held = CarInput::Of(car);
        held.reverseHeld = false;
        return held;
    }
    // The visit is already planned, but until this point the caller's normal driving keeps
    // control.
    if (s < -460.0f) return std::nullopt;
    CarInput input = PitDriving::Drive(car, false, &cars);
    // The last term is the speed from which the car can still slow to 25 at the entry, using v * v
    // = 25 * 25 + 2 * 23.2 * distance. At 100 before the entry it gives about 72.6.
    float limit = std::min({car.EffectiveMaxSpeed(), car.track->TargetSpeed(car.distance),
                            std::sqrt(std::max(0.0f, car.track->Pit().Entry() - s) * 46.4f + 625.0f)});
    for (const RaceCar* o : cars) {
        if (!o || o == &car || !SameLevel(car, *o)) continue;
        const float gap = car.track->Delta(car.distance, o->distance);
        if (gap > 0.0f && gap < 30.0f && std::fabs(o->lateral - car.lateral) < 2.8f)
            limit = std::min(limit, 0.7f * std::max(0.0f, gap - 6.0f) + std::max(o->speed, 0.0f));
    }
    input.throttle = car.speed < limit ? 1.0f : 0.0f;
    // Between the limit and 0.2 above it neither pedal is pressed, which avoids switching back and
    // forth between throttle and brake.
    input.brake = car.speed > limit + 0.2f ? 1.0f : 0.0f;
    input.reverseHeld = false;
    return input;
}

// Builds one leg in stages that depend on each other: place the knots, measure the path, cap each
// speed, limit the gains going forward, limit the braking going backward, and only then add up the
// clock. If from and to coincide, the result is a single knot.
std::vector<AIPitStrategy::RouteKnot> AIPitStrategy::TimeLeg(const RaceCar& car, float from, float to,
                                                             bool leaving, float startSpeed, float endSpeed,
                                                             float clock) const {
    const PitLane& pit = car.track->Pit();
    to = std::max(to, from);
    // Knots where the path's pieces meet (the lane's ends among them) and on the circuit's samples, then
    // every metre: between knots the path runs evenly.
    std::vector<float> marks{from, to};
    for (float mark : PitDriving::Joins(pit, car.teamId))
        if (from < mark && mark < to) marks.push_back(mark);
    const float sample = car.track->Step();
    for (float k = std::ceil(from / sample); k * sample < to; k += 1.0f)
        if (k * sample > from) marks.push_back(k * sample);
    std::sort(marks.begin(), marks.end());
    std::vector<RouteKnot> leg;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        // Marks that practically coincide would give a piece of almost no length, so the later one
        // takes over.
        if (marks[i + 1] - marks[i] < 1e-3f) continue;
        // Splits a piece into equal parts no longer than 1, so a piece of 2.5 becomes three of
        // about 0.83.
        const int n = std::max(1, static_cast<int>(std::ceil(marks[i + 1] - marks[i])));
        for (int j = 0; j < n; ++j)
            leg.push_back({0.0f, marks[i] + (marks[i + 1] - marks[i]) * static_cast<float>(j) / n, 0.0f, 0.0f});
    }
    // Each piece adds only its starting knots, so the end of the leg has to be added separately.
    // It also ensures that the leg is never empty.
    leg.push_back({0.0f, marks.back(), 0.0f, 0.0f});
    // Speeds are along the path itself, lateral moves included.
    const float top = std::max(car.EffectiveMaxSpeed(), 1.0f);
    Vector3 last = PitDriving::Point(*car.track, leg[0].route, RouteLateral(car, leg[0].route, leaving));
    for (RouteKnot& k : leg) {
        const Vector3 point = PitDriving::Point(*car.track, k.route, RouteLateral(car, k.route, leaving));
        k.path = (&k == &leg[0] ? 0.0f : (&k - 1)->path) + (point - last).Magnitude();
        last = point;
        const bool lane = pit.EntryEnd() <= k.route && k.route <= pit.ExitStart();
        k.speed = lane ? std::min(AIPitConfig::PitSpeed, top) : top;
    }
    // A car arriving faster than the first knot allows is timed from that knot's limit.
    leg[0].speed = std::clamp(startSpeed, 0.0f, leg[0].speed);
    for (size_t i = 1; i < leg.size(); ++i) {
        const float v = leg[i - 1].speed;
        const float pull = std::max(Pull(car, v), 1.0f);
        // Speed reachable from the previous knot under the car's pull: from rest with a pull of 10
        // over a length of 1 it is sqrt(20), about 4.5.
        leg[i].speed = std::min(leg[i].speed, std::sqrt(v * v + 2.0f * pull * (leg[i].path - leg[i - 1].path)));
    }
    const float brake = std::max(car.BrakingForce(), 1.0f);
    leg.back().speed = std::min(leg.back().speed, std::max(endSpeed, 0.0f));
    // Walks back from the end speed so that each knot can still brake to the next. It only lowers
    // speeds, and has to run before the clocks are derived from them.
    for (size_t i = leg.size() - 1; i > 0; --i) {
        const float v = leg[i].speed;
        leg[i - 1].speed =
            std::min(leg[i - 1].speed, std::sqrt(v * v + 2.0f * brake * (leg[i].path - leg[i - 1].path)));
    }
    leg[0].clock = clock;
    for (size_t i = 1; i < leg.size(); ++i) {
        const float sum = leg[i - 1].speed + leg[i].speed;
        const float length = leg[i].path - leg[i - 1].path;
        // Time is length over the mean of the two speeds: from 0 to 4 over a length of 1 takes 0.5
        // s. Two knots at rest add no time, which avoids dividing by zero.
        leg[i].clock = leg[i - 1].clock + (sum > 1e-4f ? 2.0f * length / sum : 0.0f);
    }
    return leg;
}

// Needs startRoute, startLane and stopSeconds set beforehand. The arrival is timed first because
// the departure's clock starts at its end plus the stop: 12 s in, a 2.5 s stop and 6 s out give a
// target of 20.5 s. The infinite end speed leaves the exit without a braking limit.
void AIPitStrategy::PlanRoute(const RaceCar& car, float speed) {
    const float box = car.track->Pit().BoxDistance(car.teamId);
    arrival = TimeLeg(car, startRoute, box, false, speed, 0.0f, 0.0f);
    entrySeconds = arrival.back().clock;
    departure = TimeLeg(car, box, car.track->Pit().Exit(), true, 0.0f, std::numeric_limits<float>::infinity(),
                        entrySeconds + stopSeconds);
    targetSeconds = departure.back().clock;
}

// During the stop the route position stays at the box while the clock runs on. The arrival ends
// just before entrySeconds and the departure starts exactly at the end of the stop.
float AIPitStrategy::RouteAt(const RaceCar& car, float c) const {
    const float box = car.track->Pit().BoxDistance(car.teamId);
    if (c < entrySeconds) return arrival.empty() ? startRoute : LegRoute(arrival, c);
    if (c < entrySeconds + stopSeconds || departure.empty()) return box;
    return LegRoute(departure, c);
}

float AIPitStrategy::RouteLateral(const RaceCar& car, float r, bool leaving) const {
    float l = PitDriving::Lane(car.track->Pit(), r, car.teamId, leaving);
    const float entryEnd = car.track->Pit().EntryEnd();
    if (r < entryEnd) {
        const float span = entryEnd - startRoute;
        // Blends from the lane the car arrived in to the pit path, so it does not jump sideways at
        // the start. A quarter of the way to EntryEnd, a quarter of the difference has been made
        // up.
        const float t = span == 0.0f ? 0.0f : Clamp01((r - startRoute) / span);
        l = startLane + (l - startLane) * t;
    }
    return l;
}

Vector3 AIPitStrategy::PathPosition(const RaceCar& car, float c) const {
    const float r = RouteAt(car, c);
    const bool leaving = c >= entrySeconds + stopSeconds;
    // The same 0.1 lift applies to the positions Step steers to and to those it compares with the
    // car, so the distances stay consistent.
    return PitDriving::Point(*car.track, r, RouteLateral(car, r, leaving)) + Vector3(0.0f, 0.1f, 0.0f);
}

float AIPitStrategy::PathHeading(const RaceCar& car, float c) const {
    const float r = RouteAt(car, c);
    const bool leaving = c >= entrySeconds + stopSeconds;
    const Vector3 d = car.track->Direction(r);
    Vector3 n(d.z, 0.0f, -d.x);
    const float nl = n.Magnitude();
    n = nl > 1e-6f ? n / nl : Vector3::Zero();
    // Sideways change per unit of route, measured across 0.4 on either side. A lateral change of
    // 0.08 over 0.8 gives 0.1, which turns the heading by about 5.7 degrees from the track
    // direction.
    const float slope = (RouteLateral(car, r + 0.4f, leaving) - RouteLateral(car, r - 0.4f, leaving)) / 0.8f;
    return std::atan2(d.x + n.x * slope, d.z + n.z * slope) * 57.29578f;
}

// Sets the clock to the point of the route nearest the car after something else has moved it. It
// samples a window of half a second each way, then narrows in around the best sample. During the
// stop the clock is left alone.
void AIPitStrategy::RestoreResolvedProgress(const RaceCar& car) {
    const float E = entrySeconds;
    const float S = stopSeconds;
    const float T = targetSeconds;
    const float c = routeClock;
    if (E <= c && c < E + S) return;
    float lo, hi;
    // The window stays within the current leg, so a push cannot skip the stop or undo it.
    if (c < E) {
        lo = std::max(c - 0.5f, 0.0f);
        hi = std::min(c + 0.5f, E);
    } else {
        lo = std::max(c - 0.5f, E + S);
        hi = std::min(c + 0.5f, T);
    }
    if (hi < lo) hi = lo;
    auto distance = [&](float clock) { return (PathPosition(car, clock) - car.position).SqrMagnitude(); };
    float best = c;
    float bestD = distance(c);
    const float spacing = (hi - lo) / 24.0f;
    for (int i = 0; i < 25; ++i) {
        // The last sample takes hi itself so that rounding cannot miss the end of the window.
        float clock = i == 24 ? hi : lo + spacing * static_cast<float>(i);
        float dd = distance(clock);
        if (dd < bestD) {
            bestD = dd;
            best = clock;
        }
    }
    float a = std::max(lo, best - spacing);
    float b = std::min(hi, best + spacing);
    // Each round drops a third of the bracket. Twelve rounds leave under 1 percent of it, so a
    // bracket of 0.083 s shrinks to about 0.0006 s.
    for (int round = 0; round < 12; ++round) {
        float m1 = a + (b - a) / 3.0f;
        float m2 = b - (b - a) / 3.0f;
        if (distance(m1) < distance(m2))
            b = m2;
        else
            a = m1;
    }
    const float mid = 0.5f * (a + b);
    // The refined clock counts only if it beats the best sample, so narrowing can never make the
    // match worse.
    if (distance(mid) < bestD) best = mid;
    routeClock = best;
}

float AIPitStrategy::QueueSpeed(const RaceCar& car) const {
    // Without a crew attached there is no crew limit.
    float limit = CrewTraffic ? CrewTraffic->SafeAICrewSpeed(car) : std::numeric_limits<float>::infinity();
    if (!hasTraffic) return limit;
    const SolidBox self = car.Box(car.position);
    const Vector3 f = car.Forward();
    const Vector3 side(f.z, 0.0f, -f.x);
    for (const RaceCar* o : traffic) {
        if (!o || o == &car || !SameLevel(car, *o)) continue;
        const SolidBox other = o->Box(o->position);
        const Vector3 diff = other.center - self.center;
        const float ahead = Vector3::Dot(f, diff);
        if (!(ahead > 0.0f && ahead <= 120.0f)) continue;
        // Skips cars whose boxes, with 0.35 to spare, lie beside the strip this car sweeps as it
        // drives straight ahead.
        if (std::fabs(Vector3::Dot(side, diff)) > self.Radius(side) + other.Radius(side) + 0.35f) continue;
        const float gap = ahead - self.Radius(f) - other.Radius(f) - 0.2f;
        const float along = std::max(0.0f, Vector3::Dot(f, o->Forward()) * o->speed);
        // Speed from which the car can slow to the other's forward speed within the gap, at a
        // deceleration of 20.3. A gap of 10 to a standing car allows about 20. An oncoming car
        // counts as standing.
        limit = std::min(limit, std::sqrt(std::max(gap, 0.0f) * 40.6f + along * along));
    }
    return limit;
}

// Holds a car that has finished its stop while another visiting car, still on its way to its box,
// is passing. Once the way is found clear, mergeReleased stays set for the rest of the visit, so a
// later arrival does not stop a car already pulling out.
bool AIPitStrategy::MergeOccupied(const RaceCar& car) {
    if (mergeReleased || routeClock < entrySeconds + stopSeconds) return false;
    if (!hasTraffic) {
        mergeReleased = true;
        return false;
    }
    for (const RaceCar* o : traffic) {
        if (!o || o == &car || o->Done()) continue;
        const AIPitStrategy& p = AIOf(*o).aiPit;
        if (!p.timing || !(p.routeClock < p.entrySeconds)) continue;
        const float delta = car.track->Delta(car.distance, o->distance);
        // The stretch watched behind grows with the other car's speed: 44 at a speed of 20, and
        // never less than 25.
        const float behind = std::max(16.0f + 1.4f * o->speed, 25.0f);
        if (!(delta < 11.0f && delta > -behind)) continue;
        if (o->lateral < car.lateral - 1.5f && o->lateral > car.track->Pit().InnerLimit() + 1.0f) return true;
    }
    mergeReleased = true;
    return false;
}

Vector3 AIPitStrategy::ClearMove(const RaceCar& car, Vector3 m, bool& touched) const {
    if (!hasTraffic || m.SqrMagnitude() < 1e-7f) return m;
    const SolidBox self = car.Box(car.position);
    for (const RaceCar* o : traffic) {
        if (!o || o == &car || !SameLevel(car, *o)) continue;
        const SolidBox other = o->Box(o->position);
        Vector3 n;
        float depth = 0.0f;
        if (SolidBox::Overlap(self, other, n, depth, 0.035f)) {
            // The normal points towards the other car, so only a positive part pushes deeper.
            // Sliding along it or moving away stays possible.
            float along = Vector3::Dot(m, n);
            if (along > 0.0f) {
                m -= n * along;
                touched = true;
            }
        } else {
            float h = 1.0f;
            if (SolidBox::Sweep(self, other, m, h, n) && h < 1.0f) {
                // Removes the share of the move that would go past the contact, plus a hair.
                // Heading straight at a car with a move of 0.3 and contact at 0.6 of it leaves
                // 0.18 - 0.001 = 0.179.
                m -= n * ((1.0f - h) * std::max(0.0f, Vector3::Dot(m, n)) + 0.001f);
                touched = true;
            }
        }
    }
    return m;
}

void AIPitStrategy::EndVisit(RaceCar& car, double t, float elapsed, bool atExit) {
    LastExitTime = t;
    lastVisit = elapsed;
    LastStopSeconds = stoppedSeconds;
    VisitDurations.push_back(elapsed);
    VisitTrafficDelays.push_back(BlockedSeconds);
    VisitLapNumbers.push_back(pitLap);
    // A visit marks two neighbouring lap indices, each stored once. A visit on lap 3 adds 2 and 3;
    // one on lap 4 then adds only 4.
    for (int index : {pitLap - 1, pitLap}) {
        if (index >= 0 &&
            std::find(VisitLapIndices.begin(), VisitLapIndices.end(), index) == VisitLapIndices.end())
            VisitLapIndices.push_back(index);
    }
    // Has to be computed before lastLap moves on to this visit.
    StintDistances.push_back(static_cast<float>(pitLap - lastLap));
    lastLap = pitLap;
    visits++;
    nextLap = pitLap + Interval();
    planned = timing = false;
    // A visit given up on the way leaves the flag as it is, since the car has not reached the
    // exit.
    if (atExit) car.inPitLane = false;
}

// Advances the visit by one time step: start the route on reaching the entry, correct the clock if
// the car was disturbed, choose the next clock, trim the move for traffic and crew, move the car,
// then check for the end. It returns false while normal driving is still in charge, and true even
// if the car was held in place.
bool AIPitStrategy::Step(RaceCar& car, float dt, double t, bool deferProgress) {
    if (!planned || !(dt > 0.0f) || car.Done()) return false;
    const float s = car.track->Pit().Signed(car.distance);
    const int team = car.teamId;
    if (!timing) {
        approachSeconds += dt;
        if (approachSeconds > ApproachGiveUpSeconds) {
            // Never reached the pit entry: drop the visit so the car races on (and may be recovered).
            engine::Log::Warning("AIPitStrategy: car " + std::to_string(car.id) +
                                 " dropped a pit visit it could not reach");
            planned = false;
            GiveUps++;
            nextLap = pitLap + Interval();
            return false;
        }
        if (s < car.track->Pit().Entry()) return false;
        timing = true;
        mergeReleased = false;
        hasCommand = recovering = false;
        BlockedSeconds = 0.0f;
        startRoute = s;
        startLane = car.lateral;
        routeClock = 0.0f;
        stopSeconds = 2.5f;
        stoppedSeconds = 0.0f;
        // This step already covers dt of the route, so the visit begins one step back and the
        // first elapsed time is dt, not 0.
        enteredAt = LastEntryTime = t - dt;
        PlanRoute(car, car.speed);
        // The route starts exactly where the car is projected to be.
        car.StartRoute(PathPosition(car, 0.0f));
    }
    const float E = entrySeconds;
    const float S = stopSeconds;
    const float T = targetSeconds;

    // A position or speed that differs from what the last step left behind means that something
    // else, such as a collision, acted on the car. Clock time lost by going back is counted as
    // blocked.
    if (hasCommand && ((car.position - lastCommandedPosition).Magnitude() > 0.025f ||
                       car.speed < lastCommandedSpeed - 0.25f)) {
        const float c0 = routeClock;
        RestoreResolvedProgress(car);
        recovering = true;
        BlockedSeconds += std::max(0.0f, c0 - routeClock);
    }

    // A recovering car creeping up to the box is put on the start of the stop once it is nearly
    // there, within 0.06 s and 0.15 of distance.
    if (recovering && E - 0.06f <= routeClock && routeClock < E && car.speed < 1.0f &&
        (car.position - PathPosition(car, E)).Magnitude() <= 0.15f)
        routeClock = E;
    // Removes rounding at the end of the stop, so the comparisons that switch to the departure leg
    // agree.
    if (std::fabs(routeClock - (E + S)) < 1e-5f) routeClock = E + S;

    const float elapsed = static_cast<float>(t - enteredAt);
    const float clockBefore = routeClock;
    bool moves;
    float c1;
    // The stop runs standing still only inside the box. A car pushed out of it is steered back, as
    // the route position for these clocks is the box itself. The stop's clock is capped at its end
    // so a step cannot run into the departure.
    if (E <= routeClock && routeClock < E + S - 1e-5f && car.track->Pit().InBox(team, car.distance, car.lateral)) {
        moves = false;
        c1 = std::min(E + S, routeClock + dt);
    } else {
        moves = true;
        c1 = std::min(T, routeClock + dt);
    }
    if (MergeOccupied(car)) {
        c1 = routeClock;
        moves = false;
        BlockedSeconds += dt;
    }

    // Measured from where the car really is, not from the last route point, so small drifts are
    // corrected by the next move.
    const Vector3 w = moves ? PathPosition(car, c1) - car.position : Vector3::Zero();
    Vector3 m = w;
    bool limited = false;
    bool touched = false;

    const float q = QueueSpeed(car) * dt;
    const Vector3 f = car.Forward();
    const float along = std::max(0.0f, Vector3::Dot(m, f));
    if (along > q) {
        // Only the forward part is cut, so sideways movement along the route stays possible in a
        // queue.
        m -= f * (along - q);
        limited = true;
    }
    if (recovering && m.SqrMagnitude() > 1e-7f) {
        const float v = std::max(car.speed, 0.0f);
        // Keeps a car returning to the route from leaping there. From rest with a pull of 10 and a
        // dt of 0.02, it may move 0.004 in this step.
        const float maxStep = (Pull(car, v) * dt + v) * dt;
        const float len = m.Magnitude();
        if (len > maxStep) {
            m = m * (maxStep / len);
            limited = true;
        }
    }
    m = ClearMove(car, m, touched);
    if (CrewTraffic) {
        const Vector3 cleared = CrewTraffic->ClearAIMove(car, m);
        if ((cleared - m).SqrMagnitude() > 1e-9f) {
            m = cleared;
            touched = true;
        }
    }

    float k = 1.0f;
    if (w.SqrMagnitude() > 1e-7f) {
        // Share of the wanted move that is left after trimming; the clock advances by the same
        // share. If 0.1 of a wanted 0.4 remains, a dt of 0.02 adds 0.005 to the clock and 0.015 to
        // BlockedSeconds. A move that ends up backwards leaves the clock where it was.
        k = Vector3::Dot(w, m) / w.SqrMagnitude();
        if (k < 0.0f) {
            c1 = routeClock;
            k = 0.0f;
        } else {
            k = std::min(k, 1.0f);
            if (k < 0.999999f) c1 = routeClock + k * (c1 - routeClock);
        }
    }
    routeClock = c1;
    if (limited || touched) {
        BlockedSeconds += (1.0f - k) * dt;
        recovering = true;
    } else {
        recovering = false;
    }

    const float oldSpeed = car.speed;
    const float oldYaw = car.yaw;
    // A free step along the route drives at the route's speed (the path's chords and corners aside).
    const bool free = moves && !limited && !touched && c1 > clockBefore;
    const float heading = m.SqrMagnitude() > 1e-7f ? PathHeading(car, routeClock) : car.yaw;
    const float routeSpeed = free && !(E <= c1 && c1 < E + S) ? (c1 < E ? LegSpeed(arrival, c1) : LegSpeed(departure, c1))
                                                              : m.Magnitude() / dt;
    car.MoveOnRoute(m, heading, routeSpeed, static_cast<float>(t));

    float steering = 0.0f;
    if (car.speed > 0.2f) {
        float dy = car.yaw - oldYaw;
        // Brings the yaw change into half a turn either way, so 350 degrees counts as -10.
        dy -= 360.0f * std::floor((dy + 180.0f) / 360.0f);
        if (dy <= -180.0f) dy += 360.0f;
        // Steering angle that would turn a car with a wheelbase of 3.5 at this rate: 10 degrees
        // per second at a speed of 10 gives about 3.5 degrees.
        const float angle = std::atan(dy * 0.017453292f / dt * 3.5f / car.speed) * 57.29578f;
        steering = std::clamp(angle / VehiclePhysics::MaxSteer(car.speed), -1.0f, 1.0f);
    }
    // The controls read back from the route's motion.
    CarInput::Direct(car.speed >= oldSpeed && car.speed > 0.1f ? 1.0f : 0.0f, car.speed < oldSpeed - 0.1f ? 1.0f : 0.0f,
                     steering, false)
        .Apply(car, dt);

    // Stored after the move as the reference for the disturbance check in the next step.
    lastCommandedPosition = car.position;
    lastCommandedSpeed = car.speed;
    hasCommand = true;
    if (car.speed < 0.1f && car.track->Pit().InBox(team, car.distance, car.lateral)) stoppedSeconds += dt;
    if (!deferProgress) car.UpdateProgress(t);

    // The clock alone is not enough: the car also has to be within 0.25 of the exit point, so one
    // held short of it does not finish.
    if (T <= routeClock + 1e-5f && (car.position - PathPosition(car, T)).Magnitude() <= 0.25f) {
        EndVisit(car, t, elapsed, true);
    } else if (elapsed > VisitGiveUpFactor * T) {
        // Held at the exit (or anywhere on the route) far beyond its plan: end the visit where the car
        // stands so its own driving and stuck recovery take over again.
        engine::Log::Warning("AIPitStrategy: car " + std::to_string(car.id) + " gave up a pit visit after " +
                             std::to_string(static_cast<int>(elapsed)) + " s");
        GiveUps++;
        EndVisit(car, t, elapsed, false);
    }
    return true;
}

}  // namespace KagiroRacing
