/*
 * Handles cars and crew meeting, both before and after contact. SafeAICrewSpeed and ClearAIMove
 * read the members' positions to limit a car's speed and movement, and PrepareTraffic gives the AI
 * pilots the pointer to this object. SimulateContacts runs the incidents: Hit launches a struck
 * member, FlightStep carries it to the ground, RescueStep takes over, and a returning member walks
 * back to standby and to work. It ends with StepWalks, so the ordinary walking sees the incident
 * states of the same step.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ai/ai_pilot.h"
#include "crew/pit_crew.h"
#include "engine/core/log.h"
#include "race/crew_contact_rules.h"
#include "race/race_car.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

// The shortest text that reads back as the same float, invariant culture ("12", "12.5").
std::string FloatText(float value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// AI limits.

void PitCrew::PrepareTraffic() {
    PrepareTraffic(Cars());
}

void PitCrew::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    EnsureReady();
    for (RaceCar* car : cars)
        if (car != nullptr) AIOf(*car).aiPit.CrewTraffic = this;
}

// Returns the highest speed that still lets the car stop short of the nearest member in its path,
// or infinity when nobody is in the way. Members count from just behind the car's centre to 100 m
// ahead, within its half width plus 0.76 m.
float PitCrew::SafeAICrewSpeed(const RaceCar& car) const {
    float cap = std::numeric_limits<float>::infinity();
    const SolidBox box = car.Box(car.position);
    for (const auto& m : members) {
        if (m->incident == Incident::OffDuty || std::fabs(m->feet.y - car.position.y) > 2.2f) continue;
        const Vector3 offset = m->feet - box.center;
        const float ahead = Vector3::Dot(offset, box.forward);
        const float side = std::fabs(Vector3::Dot(offset, box.right));
        if (ahead < -0.2f || ahead > 100.0f || side > box.halfX + 0.34f + 0.42f) continue;
        const float gap = std::max(0.0f, ahead - box.halfZ - 0.34f - 1.2f);
        // This is v² = 2ad with a deceleration of 18.85. For halfZ 2.4 and a member 13.94 ahead,
        // gap is 13.94 - 2.4 - 0.34 - 1.2 = 10 and the cap sqrt(377), about 19.4. A gap of 0 gives
        // a cap of 0.
        cap = std::min(cap, std::sqrt(37.7f * gap));
    }
    return cap;
}

// Trims a planned move so that the slightly enlarged car box does not run into members. Each
// correction feeds the next member's test, and movement across the normal is kept, so the car can
// slide past.
Vector3 PitCrew::ClearAIMove(const RaceCar& car, Vector3 move) const {
    SolidBox box = car.Box(car.position);
    box.halfX += 0.22f;
    box.halfZ += 0.18f;
    for (const auto& m : members) {
        if (m->incident == Incident::OffDuty) continue;
        const SolidBox person = CrewContactRules::Person(m->feet);
        Vector3 n;
        float depth;
        if (SolidBox::Overlap(box, person, n, depth, 0.0f)) {
            const float into = Vector3::Dot(move, n);
            // A box that already overlaps loses the part of the move that goes deeper, but may
            // still back out.
            if (into > 0.0f) move -= n * into;
            continue;
        }
        float t;
        if (SolidBox::Sweep(box, person, move, t, n))
            move -= n * ((1.0f - t) * std::max(0.0f, Vector3::Dot(move, n)) + 0.001f);
    }
    return move;
}

// The contact step.

void PitCrew::SimulateContacts(float dt) {
    if (!(dt > 0.0f) || game == nullptr) return;
    const RaceState state = game->State();
    if (state != RaceState::Racing && state != RaceState::Finishing) return;
    EnsureReady();
    if (!built) return;
    const std::vector<RaceCar*> cars = Cars();
    for (const auto& owned : members) {
        Member& m = *owned;
        if (m.incident == Incident::OffDuty) continue;
        if (m.incident == Incident::Flying) {
            m.age += dt;
            FlightStep(m, dt);
        } else {
            for (RaceCar* car : cars) {
                if (car->Done() || std::fabs(car->speed) < 0.12f) continue;
                // A cheap first test: the distance the car covered in this step plus 6 m. A car
                // that moved 1.6 m is checked against members within 7.6 m, so a fast car does not
                // skip past someone between steps.
                const float reach = (car->position - car->previousPosition).Magnitude() + 6.0f;
                if ((m.feet - car->position).SqrMagnitude() > reach * reach) continue;
                Vector3 normal;
                if (!CrewContactRules::Hit(*car, m.feet, normal)) continue;
                // Both sides of a helper and patient pair are unlinked before Hit. A struck helper
                // leaves its patient waiting again, and a struck patient sends its helper home;
                // otherwise one would keep following a member in flight.
                if (m.incident == Incident::Helping && m.patient != nullptr) {
                    m.patient->helper = nullptr;
                    m.patient->incident = Incident::Waiting;
                    m.patient = nullptr;
                }
                if (m.helper != nullptr) {
                    m.helper->patient = nullptr;
                    m.helper->incident = Incident::Returning;
                    m.helper = nullptr;
                }
                Hit(m, *car, normal, std::fabs(car->speed));
                break;
            }
            if (m.incident != Incident::Working) {
                m.age += dt;
                // A member struck just now starts its flight in this same step.
                if (m.incident == Incident::Flying) FlightStep(m, dt);
            }
        }
        if (m.incident == Incident::Waiting || m.incident == Incident::Escorted) {
            RescueStep(m, dt);
        } else if (m.incident == Incident::Returning) {
            MoveSafe(m, m.standby, RetreatSpeed, dt, nullptr, 0.0f);
            if (Vector3::Distance(m.feet, m.standby) < 0.05f) {
                m.incident = Incident::Working;
                // Clearing the route and the distance along it makes Walk plan afresh from standby
                // instead of resuming the path from before the accident.
                m.routeReady = false;
                m.blend = 0.0f;
                m.along = 0.0f;
            }
        }
    }
    StepWalks(dt);
}

// Penalises and slows the car, then launches the member. Route, car and walking progress are
// dropped because the member no longer stands on its path.
void PitCrew::Hit(Member& m, RaceCar& car, Vector3 normal, float impact) {
    car.PenalizeCrewContact(impact);
    const float s = car.speed >= 0.0f ? 1.0f : -1.0f;
    car.contactResponse.Add(-s * std::min(0.095f * std::fabs(car.speed), 2.4f));
    m.routeReady = false;
    m.incident = Incident::Flying;
    m.age = 0.0f;
    m.blend = 0.0f;
    m.along = 0.0f;
    m.car = nullptr;
    m.ground = m.feet.y;
    Vector3 d = normal + car.Forward() * 0.4f;
    const float length = d.Magnitude();
    d = length > 1e-5f ? d / length : Vector3::Zero();
    d.y = 0.0f;
    // Launch speed grows with impact up to 20. An impact of 10 gives k = 0.5, so up to 2.2 + 2.4 =
    // 4.6 outward and 3.2 + 1.3 = 4.5 upward.
    const float k = std::clamp(impact / 20.0f, 0.0f, 1.0f);
    const float out = 2.2f + 4.8f * k;
    m.velocity = Vector3(d.x * out, 3.2f + 2.6f * k, d.z * out);
    m.feet = CrewContactRules::Separate(car, m.feet, 0.18f);
    m.pose.toolShown = false;
    m.pose.wheelShown = false;
    strikeCount++;
    Cry(m.feet);
    engine::Log::Info("CREW_CONTACT car=" + std::to_string(car.id) + " worker=" + std::to_string(m.index) +
                      " speed=" + FloatText(impact) + " penalty=" + FloatText(car.LastCrewPenalty));
}

void PitCrew::FlightStep(Member& m, float dt) {
    Vector3 p = m.feet + m.velocity * dt;
    m.velocity.y -= 9.81f * dt;
    // Pushes the member out of cars as it flies, before the ground and wall limits, so those
    // limits have the last word on its position.
    for (RaceCar* car : Cars()) p = CrewContactRules::Separate(*car, p, 0.55f);
    const TrackProjection projection = ProjectFull(p);
    m.ground = projection.center.y + 0.09f;
    const float wall = circuit->Pit().Barrier() - 0.72f;
    if (projection.lateral > wall) {
        const Vector3 r = circuit->Rights()[projection.index];
        const float rr = Vector3::Dot(r, r);
        // Removes the velocity along the track's right vector, so the member slides along the
        // barrier. Dividing by r·r makes this correct for a vector not of unit length, and the
        // check avoids dividing by zero.
        if (rr >= std::numeric_limits<float>::min()) m.velocity -= r * (Vector3::Dot(m.velocity, r) / rr);
        p -= r * (projection.lateral - wall);
    }
    p.y = std::max(p.y, m.ground);
    m.feet = p;
    highestFlight = std::max(highestFlight, p.y - m.ground);
    // Landing needs downward velocity as well as ground contact, so a member that is still rising
    // is not taken as landed.
    if (p.y <= m.ground + 0.001f && m.velocity.y < 0.0f) {
        m.incident = Incident::Waiting;
        m.age = 0.0f;
        m.velocity = Vector3::Zero();
    }
}

void PitCrew::Cry(Vector3 at) {
    float volume = 0.0f;
    if (game != nullptr && !game->Muted()) {
        float gain = 0.0f;
        const std::vector<RaceCar*> cars = Cars();
        const int humans = std::min(game->RacePlayers(), static_cast<int>(cars.size()));
        // The cars of the first RacePlayers entries act as listeners, and the closest one sets the
        // volume.
        for (int i = 0; i < humans; ++i)
            gain = std::max(gain, DistanceGain(Vector3::Distance(at, cars[i]->position)));
        volume = std::min(0.9f, 0.85f * gain);
    }
    if (voice == nullptr) return;
    // Varies the pitch over three successive strike counts: 1.0, 1.055, then 0.945.
    const float pitch = 1.0f + 0.055f * static_cast<float>((strikeCount % 3) - 1);
    if (voice->Cry(volume, pitch)) screamCount++;
}

}  // namespace KagiroRacing
