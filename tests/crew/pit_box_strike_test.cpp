#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/crew/crew_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

constexpr float Dt = 1.0f / 60.0f;

// The player's car on the real circuit at a pit-lane spot, as the capture tools place it.
void PlaceCar(RaceCar& car, float s, float lateral, float speed) {
    const Circuit& track = *car.track;
    car.position = track.Point(s, lateral) + Vector3(0.0f, 0.1f, 0.0f);
    const TrackProjection at = track.Project(car.position, -1, 60);
    car.index = at.index;
    car.distance = at.distance;
    car.lateral = at.lateral;
    car.inPitLane = track.Pit().IsPaved(car.distance, car.lateral);
    const Vector3 d = track.Direction(s);
    float heading = std::atan2(d.x, d.z) * 57.29578f;
    if (heading < 0.0f) heading += 360.0f;
    car.yaw = heading;
    car.ClearMotion();
    car.SetVelocity(car.Forward() * speed);
    car.steer = car.throttle = car.brake = 0.0f;
    car.automatic = false;
    car.progress.Reset(s, 5);
    car.timeline.Reset(s);
}

// A car at 12 m/s runs into crew member 0 standing 2.9 m ahead of it, then stands still; the
// crew is stepped until the listed members are in the medical room.
TEST(CrewPitBoxStrike, StruckMenAreCarriedInOneAfterAnotherWhileTheCarStandsStill) {
    auto circuit = Circuit::Load("kagiro");
    if (!circuit) GTEST_SKIP() << "no centre-line asset for kagiro";
    const PitLane& pit = circuit->Pit();
    struct Case {
        const char* name;
        float ahead;    // car position after team 0's box, m
        float lateral;  // car lateral offset, m; NaN: the box lateral
        bool stop;      // the car is stopped after the contact
        std::vector<int> struck;
        std::vector<int> delivered;  // in this order
        float within;                // s, for the last of them
    };
    const Case cases[] = {
        {"in the box", 0.0f, NAN, false, {0}, {0}, 8.5f},
        // Beside the gate: the second man lies in the gate's mouth on the carriers' way. The third
        // lands between team 4's standing crew and the wall, where no carrier line-up fits.
        {"beside the gate", 9.0f, 34.0f, true, {0, 1, 4}, {0, 1}, 25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceContext race(*circuit);
        FakeCrewSession session;
        session.track = circuit.get();
        FakeVoice voice;
        PitCrew crew;
        crew.game = &session;
        crew.voice = &voice;
        LogWatch log;
        RaceCar car(race, 0, 0);
        AIPilot::Attach(car);
        session.cars.push_back(&car);
        PlaceCar(car, pit.BoxDistance(0) + c.ahead, std::isnan(c.lateral) ? pit.BoxLateral() : c.lateral, 12.0f);
        crew.EnsureReady();
        ASSERT_TRUE(crew.PlaceForReview(0, car.position + car.Forward() * 2.9f));
        car.previousPosition = car.position - car.Forward() * 0.3f;
        crew.SimulateContacts(Dt);
        ASSERT_EQ(crew.StrikeCount(), static_cast<int>(c.struck.size()));
        for (int i : c.struck) EXPECT_EQ(log.Count("CREW_CONTACT car=0 worker=" + std::to_string(i) + " "), 1) << i;
        if (c.stop) car.SetVelocity(Vector3::Zero());

        std::vector<int> order;
        std::vector<float> times;
        int step = 0;
        for (; step < 4200 && order.size() < c.delivered.size(); ++step) {
            car.Tick(Dt, step / 60.0f, -1.0, false);
            crew.SimulateContacts(Dt);
            crew.RenderCrew(Dt);
            for (int i : c.struck)
                if (crew.members[i]->incident == PitCrew::Incident::OffDuty &&
                    std::find(order.begin(), order.end(), i) == order.end()) {
                    order.push_back(i);
                    times.push_back((step + 1) / 60.0f);
                }
        }
        EXPECT_EQ(order, c.delivered);
        ASSERT_FALSE(times.empty());
        EXPECT_LE(times.back(), c.within);
        EXPECT_EQ(crew.EscortedCount(), static_cast<int>(c.delivered.size()));
        EXPECT_EQ(crew.StrikeCount(), static_cast<int>(c.struck.size()));
        for (int i : c.struck) {
            if (std::find(order.begin(), order.end(), i) == order.end()) {
                EXPECT_EQ(crew.members[i]->incident, PitCrew::Incident::Waiting) << i;
            }
        }
        for (size_t k = 0; k < times.size(); ++k) std::printf("%s: worker %d delivered at %.2f s\n", c.name, order[k], times[k]);
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
