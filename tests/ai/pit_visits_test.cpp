/*
 * Checks pit visits from the path through the lane to whole visits in a running race. PitDriving
 * gives the lateral offset, the world point and the pedals along the lane. AIPitStrategy decides
 * in Drive when to come in; its Step takes the car over at the entry and moves it along a planned
 * route by a clock that waits or falls back when the car is blocked. Plans, clock and visit
 * records sit in the car's aiPit, so a visit has to be stepped in order, with planned set first
 * and cleared at its end.
 */
#include <gtest/gtest.h>

#include "race/race_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/ai_pit_config.h"
#include "ai/ai_pit_strategy.h"
#include "ai/elite_driving.h"
#include "ai/pit_driving.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_step.h"
#include "race/vehicle_physics.h"
#include "track/track_catalog.h"
#include "tests/race/car_fixture.h"

namespace KagiroRacing::Testing {
namespace {

constexpr float Dt = 1.0f / 60.0f;

TEST(PitDrivingLane, LateralProfileOfThePitPath) {
    auto circuit = StadiumCircuit("kagiro");  // normal pits, team 0 box at -180
    ASSERT_FLOAT_EQ(circuit->Pit().BoxDistance(0), -180.0f);
    struct Case {
        float s;
        bool leaving;
        float lane;
    };
    // The lane is joined in straight ramps: halfway between -440 and -390 the offset is 2.75, half
    // of 5.5. The car keeps to 28.5 until shortly before the box at 32 and leaves along 23.7, with
    // -168 halfway at (32 + 23.7) / 2 = 27.85. The flag tells the ways in and out apart.
    const Case cases[] = {
        {-440.0f, false, 0.0f},  {-415.0f, false, 2.75f}, {-390.0f, false, 5.5f},  {-250.0f, false, 28.5f},
        {-198.0f, false, 28.5f}, {-186.0f, false, 32.0f}, {-180.0f, false, 32.0f}, {-180.0f, true, 32.0f},
        {-168.0f, true, 27.85f}, {-156.0f, true, 23.7f},  {140.0f, true, 23.7f},   {315.0f, true, 5.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_NEAR(PitDriving::Lane(circuit->Pit(), c.s, 0, c.leaving), c.lane, 1e-3f);
    }
    auto street = StadiumCircuit("monaco");
    const PitLane& pit = street->Pit();
    // On this circuit the ways in and out share one offset of 13.4, and the exit still ends at 5.5
    // like the other lane.
    EXPECT_NEAR(PitDriving::Lane(pit, pit.EntryEnd(), 0, false), 13.4f, 1e-4f);
    EXPECT_NEAR(PitDriving::Lane(pit, pit.BoxDistance(0) + 30.0f, 0, true), 13.4f, 1e-4f);
    EXPECT_NEAR(PitDriving::Lane(pit, pit.Exit(), 0, true), 5.5f, 1e-4f);
}

TEST(PitDrivingPoint, OnlySilverstoneBendsItsPathAndMeetsTheCentreLineAtTheEnds) {
    for (const char* id : {"silverstone", "kagiro"}) {
        SCOPED_TRACE(id);
        const float length = TrackCatalog::Get(id).Length;
        const int n = static_cast<int>(std::lround(length / 3.0f));
        // Tight bends (radius 30) so that the stretch -270..-200 lies in a bend.
        auto points = StadiumPoints(length, n, 30.0f);
        // A lap is two straights and two half circles of radius 30. One half circle is about 94 m
        // long, more than the 70 m stretch under test.
        const float straight = (length - 2.0f * 3.14159265f * 30.0f) * 0.5f;
        int shift = static_cast<int>(std::lround((straight * 0.5f + 260.0f) / (length / n)));
        // Only the start of the closed loop moves: the points before the shift are appended at the
        // end, so the shape and the number of points stay the same.
        std::vector<engine::Vector3> rotated(points.begin() + shift, points.end());
        rotated.insert(rotated.end(), points.begin(), points.begin() + shift);
        auto circuit = Circuit::FromPoints(id, rotated);
        const bool bends = std::string(id) == "silverstone";
        for (float lateral : {0.0f, 20.0f}) {
            // At both ends of the stretch the two paths must agree exactly; the points 1 cm inside
            // it then show that the bent path joins without a jump.
            EXPECT_EQ(PitDriving::Point(*circuit, -270.0f, lateral), circuit->Point(-270.0f, lateral));
            EXPECT_EQ(PitDriving::Point(*circuit, -200.0f, lateral), circuit->Point(-200.0f, lateral));
            EXPECT_LT((PitDriving::Point(*circuit, -269.99f, lateral) - circuit->Point(-270.0f, lateral))
                          .Magnitude(),
                      0.05f);
            EXPECT_LT((PitDriving::Point(*circuit, -200.01f, lateral) - circuit->Point(-200.0f, lateral))
                          .Magnitude(),
                      0.05f);
            // The middle of the stretch is where the paths should be clearly apart; on the other
            // circuit the difference must be exactly zero.
            float apart = (PitDriving::Point(*circuit, -235.0f, lateral) - circuit->Point(-235.0f, lateral))
                              .Magnitude();
            if (bends)
                EXPECT_GT(apart, 0.5f);
            else
                EXPECT_EQ(apart, 0.0f);
        }
    }
}

TEST(PitDrivingController, TargetsCreepAndFollowing) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    struct Case {
        const char* name;
        float s, lateral, speed;
        float throttle, brake;
    };
    const Case cases[] = {
        // 2 m before the box, 1 m off the box line: target 0.
        {"near, moving", -182.0f, 31.0f, 0.2f, 0.0f, 1.0f},
        {"near, creeping", -182.0f, 31.0f, 0.1f, 0.0f, 0.0f},
        // 2 m off the line: creeps at 3 m/s.
        {"off the line, slow", -182.0f, 30.0f, 2.0f, 1.0f, 0.0f},
        {"off the line, at 3.1", -182.0f, 30.0f, 3.1f, 0.0f, 0.0f},
        {"off the line, at 3.2", -182.0f, 30.0f, 3.2f, 0.0f, 1.0f},
        // Far from the box: a 6 m/s^2 stop 2 m short of it, at most 20 m/s.
        {"approach", -300.0f, 28.5f, 19.0f, 1.0f, 0.0f},
        {"approach, too fast", -190.0f, 28.5f, 12.0f, 0.0f, 1.0f},
    };
    // A new car per case keeps pedals from one row out of the next. At -190 the stopping rule
    // allows sqrt(2 x 6 x 8) = 9.8 m/s, so 12 brakes; at -300 it would allow 37.6, so the 20 m/s
    // limit applies and 19 still accelerates.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceCar car(race, 0, -1);
        Place(car, c.s, c.lateral, c.speed);
        PitDriving::Drive(car, false, nullptr).Apply(car, 1.0f / 60.0f);
        EXPECT_FLOAT_EQ(car.throttle, c.throttle);
        EXPECT_FLOAT_EQ(car.brake, c.brake);
        EXPECT_EQ(car.reverseHeld, c.brake > 0.0f);
    }
    // 15 m behind a stopped car the target is 0.7 x 8 = 5.6 m/s.
    RaceCar car(race, 0, -1), stopped(race, 1, -1);
    Place(stopped, -285.0f, 28.5f, 0.0f);
    // The list holds the car itself as well as the one ahead. Without the stopped car the target
    // here would be 20 m/s and all three speeds below would accelerate.
    std::vector<RaceCar*> cars{&car, &stopped};
    Place(car, -300.0f, 28.5f, 5.5f);
    PitDriving::Drive(car, false, &cars).Apply(car, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.throttle, 1.0f);
    // Just 0.1 above the target the car coasts; the brake comes in with the next tenth.
    Place(car, -300.0f, 28.5f, 5.7f);
    PitDriving::Drive(car, false, &cars).Apply(car, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    Place(car, -300.0f, 28.5f, 5.8f);
    PitDriving::Drive(car, false, &cars).Apply(car, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.brake, 1.0f);
}

TEST(PitDrivingController, AimsBeyondTheBoxWhenOffItsLine) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    // At rest the aim is box + 4 (s + 6), once faster than about 1.3 m/s it is held at box + 4.5; the
    // steering toward the box line (right) grows with the nearer aim.
    RaceCar car(race, 0, -1);
    // From -182 the resting aim is -182 + 6 = -176, which is 4 m past the box. The held aim at
    // -175.5 lies 6.5 m ahead, so the same 2 m to the side makes a smaller angle.
    Place(car, -182.0f, 30.0f, 0.0f);
    PitDriving::Drive(car, false, nullptr).Apply(car, 1.0f / 60.0f);
    float atRest = car.steer;
    Place(car, -182.0f, 30.0f, 1.4f);
    PitDriving::Drive(car, false, nullptr).Apply(car, 1.0f / 60.0f);
    float moving = car.steer;
    Place(car, -182.0f, 30.0f, 5.0f);
    PitDriving::Drive(car, false, nullptr).Apply(car, 1.0f / 60.0f);
    EXPECT_GT(atRest, 0.0f);
    EXPECT_LT(moving, atRest);
}

// Holds a circuit, a race and one AI car with its pit strategy ready to use. The clock is a
// member, so several visits in one test follow each other in time.
class PitVisitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        circuit = StadiumCircuit("kagiro");
        race = std::make_unique<RaceContext>(*circuit);
        car = MakeCar(0);
    }
    std::unique_ptr<RaceCar> MakeCar(int id) {
        auto c = std::make_unique<RaceCar>(*race, id, 0);
        c->Reset(8, TyreKind::Soft, id);
        c->automatic = true;
        c->aiPhysics = true;
        c->aiTier = AITier::Professional;
        // The fixed seed makes the strategy's random choices repeat from run to run.
        AIOf(*c).aiPit.Configure(11, RaceRules::Defaults().aiPit);
        return c;
    }
    // Plans a visit of T seconds for the car standing at the pit entry and runs it to the end.
    void Visit(RaceCar& c, float T, int lap, std::vector<RaceCar*>* cars = nullptr, int maxSteps = 6000) {
        // Starting on the entry point skips the approach, so Step has the car under control from
        // its first call, as the assertion in the loop demands. The loop ends when the strategy
        // clears planned, or after maxSteps, by default 100 s; callers check planned to tell the
        // two apart.
        Place(c, circuit->Pit().Entry(), 5.5f, 20.0f);
        AIPitStrategy& p = AIOf(c).aiPit;
        p.planned = true;
        // The route clock is not running yet; the strategy starts it itself when it takes over the
        // car.
        p.timing = false;
        p.pitLap = lap;
        p.targetSeconds = T;
        if (cars) {
            p.traffic = *cars;
            p.hasTraffic = true;
        }
        for (int i = 0; i < maxSteps && p.planned; ++i) {
            time += Dt;
            ASSERT_TRUE(p.Step(c, Dt, time, false));
        }
    }
    std::unique_ptr<Circuit> circuit;
    std::unique_ptr<RaceContext> race;
    std::unique_ptr<RaceCar> car;
    double time = 10.0;
};

TEST_F(PitVisitFixture, RouteCurveIsContinuousAndStopsAtTheBox) {
    AIPitStrategy& p = AIOf(*car).aiPit;
    // Step normally fills in the starting point and lane at the entry; here they are set by hand
    // because PlanRoute is called directly.
    p.startRoute = circuit->Pit().Entry();
    p.startLane = 5.5f;
    p.stopSeconds = 2.5f;
    p.PlanRoute(*car, 20.0f);
    // The route is split by its clock: driving in until E, standing for S, then driving out until
    // T. They are read after planning, since PlanRoute works out the entry and total times.
    const float E = p.entrySeconds, S = p.stopSeconds, T = p.targetSeconds;
    // No jumps: forward only, never faster than the car's top speed (20 m/s in the lane).
    const float h = 1e-3f;
    for (float c = h; c <= T; c += h) {
        const float step = p.RouteAt(*car, c) - p.RouteAt(*car, c - h);
        // The tolerances cover float rounding: 0.1 mm backwards, and 1 % plus 1 mm forwards for
        // each millisecond of route.
        ASSERT_GE(step, -1e-4f) << c;
        ASSERT_LE(step, car->EffectiveMaxSpeed() * h * 1.01f + 1e-3f) << c;
    }
    EXPECT_FLOAT_EQ(p.RouteAt(*car, E), -180.0f);
    EXPECT_FLOAT_EQ(p.RouteAt(*car, E + S * 0.5f), -180.0f);
    EXPECT_FLOAT_EQ(p.RouteAt(*car, T), circuit->Pit().Exit());
    EXPECT_FLOAT_EQ(p.RouteAt(*car, 0.0f), circuit->Pit().Entry());
    // The lane alone takes its length at the pit speed.
    EXPECT_GT(T - S, (circuit->Pit().ExitStart() - circuit->Pit().EntryEnd()) / AIPitConfig::PitSpeed);
    p.timing = true;
    // Service begins exactly at E. Its progress is the time since then over the 2.5 s stop: 1.25
    // gives 0.5 and 2.49 gives 0.996.
    const float checks[][2] = {{E - 0.01f, 0.0f}, {E, 0.0f}, {E + 1.25f, 0.5f}, {E + 2.49f, 0.996f}};
    for (const auto& c : checks) {
        p.routeClock = c[0];
        EXPECT_EQ(p.Servicing(), c[0] >= E);
        EXPECT_NEAR(p.ServiceProgress(), c[1], 1e-3f);
    }
    // The end of the stop no longer counts as service, though its progress stays at 1.
    p.routeClock = E + S;
    EXPECT_FALSE(p.Servicing());
    EXPECT_FLOAT_EQ(p.ServiceProgress(), 1.0f);
}

TEST_F(PitVisitFixture, PlannedTimeDependsOnTheCarsRunningAndConfigureClampsTheTuning) {
    AIPitRules wide;
    // Both limits lie outside the permitted 10 to 20 s, so each is pulled to the nearer bound.
    wide.MinTotalSeconds = 3.0f;
    wide.MaxTotalSeconds = 40.0f;
    AIOf(*car).aiPit.Configure(5, wide);
    EXPECT_FLOAT_EQ(AIOf(*car).aiPit.minSeconds, 10.0f);
    EXPECT_FLOAT_EQ(AIOf(*car).aiPit.maxSeconds, 20.0f);
    // A fuller field gets the shorter range: with eight cars running the time is at most 12 s,
    // with two it may reach 18 s.
    for (int running : {8, 2}) {
        SCOPED_TRACE(running);
        std::vector<std::unique_ptr<RaceCar>> owned;
        std::vector<RaceCar*> cars;
        for (int n = 0; n < running; ++n) {
            owned.push_back(MakeCar(n));
            cars.push_back(owned.back().get());
        }
        // The time is drawn at random, so forty seeds check the range and not a single draw.
        for (int seed = 0; seed < 40; ++seed) {
            RaceCar& c = *cars[0];
            AIOf(c).aiPit.Configure(seed, RaceRules::Defaults().aiPit);
            AIOf(c).aiPit.nextLap = 1;
            c.progress.started = true;
            // Two laps done means lap 3 of 5 is being driven: past nextLap, not the last one, and
            // at -600 m inside the planning window.
            c.progress.laps = 2;
            Place(c, -600.0f, 0.0f, 60.0f);
            AIOf(c).aiPit.Drive(c, 0, 5, cars);
            ASSERT_TRUE(AIOf(c).aiPit.planned);
            EXPECT_GE(AIOf(c).aiPit.targetSeconds, 10.0f);
            EXPECT_LE(AIOf(c).aiPit.targetSeconds, running == 8 ? 12.0f : 18.0f);
        }
    }
}

TEST_F(PitVisitFixture, NoPlanOnTheLastLapNorInOneLapRaces) {
    std::vector<RaceCar*> cars{car.get()};
    AIPitStrategy& p = AIOf(*car).aiPit;
    p.nextLap = 1;
    car->progress.started = true;
    car->progress.laps = 4;  // driving lap 5 of 5
    Place(*car, -600.0f, 0.0f, 60.0f);
    EXPECT_FALSE(p.Drive(*car, 0, 5, cars));
    EXPECT_FALSE(p.planned);
    // The first lap of a one-lap race is its last too, so the same rule applies.
    car->progress.laps = 0;
    EXPECT_FALSE(p.Drive(*car, 0, 1, cars));
    EXPECT_FALSE(p.planned);
    // Outside the window nothing either; inside it on lap 1 of 5 a visit is planned but the car
    // races on until 460 m before the line.
    Place(*car, -450.0f, 0.0f, 60.0f);
    EXPECT_FALSE(p.Drive(*car, 0, 5, cars));
    Place(*car, -600.0f, 0.0f, 60.0f);
    // No input comes back although this call makes the plan, which is why planned and the returned
    // value are checked separately.
    EXPECT_FALSE(p.Drive(*car, 0, 5, cars));
    EXPECT_TRUE(p.planned);
    EXPECT_EQ(p.pitLap, 1);
    // The same place gave no input a moment ago; the plan made in between is what makes the
    // difference.
    Place(*car, -450.0f, 0.0f, 60.0f);
    const std::optional<CarInput> input = p.Drive(*car, 0, 5, cars);
    ASSERT_TRUE(input);
    EXPECT_FLOAT_EQ(input->brake, 1.0f);  // 60 m/s is far above the pit-entry approach speed
}

TEST_F(PitVisitFixture, AFullVisitEndsAtTheExitPointInItsPlannedTime) {
    // Planning raises targetSeconds when the route cannot be driven in the time asked for, so the
    // duration is compared with the field as it stands after the visit and not with the 11 s
    // passed in.
    Visit(*car, 11.0f, 3);
    AIPitStrategy& p = AIOf(*car).aiPit;
    ASSERT_FALSE(p.planned);
    EXPECT_EQ(p.visits, 1);
    // The car's reference point rides 0.1 m above the road, which is taken off before the distance
    // to the exit point is measured.
    EXPECT_LE((car->position - circuit->Point(circuit->Pit().Exit(), 5.5f) - engine::Vector3(0.0f, 0.1f, 0.0f))
                  .Magnitude(),
              0.25f);
    ASSERT_EQ(p.VisitDurations.size(), 1u);
    // The route's own time, longer than the 11 s planned.
    EXPECT_GT(p.targetSeconds, 11.0f);
    EXPECT_NEAR(p.VisitDurations[0], p.targetSeconds, 0.1f);
    EXPECT_NEAR(p.LastStopSeconds, 2.5f, 0.1f);
    EXPECT_FALSE(car->inPitLane);
    EXPECT_EQ(p.GiveUps, 0);

    Visit(*car, 11.0f, 6);
    // The records build up over both visits instead of being replaced by the second.
    EXPECT_EQ(p.VisitLapNumbers, (std::vector<int>{3, 6}));
    // Each visit adds two zero-based laps, the one it began on and the one after it: lap 3 gives 2
    // and 3, lap 6 gives 5 and 6.
    EXPECT_EQ(p.VisitLapIndices, (std::vector<int>{2, 3, 5, 6}));
    // The first stint runs from the start to lap 3, the second from there to lap 6.
    EXPECT_EQ(p.StintDistances, (std::vector<float>{3.0f, 3.0f}));
    // The next visit is due two to four laps after the one on lap 6.
    EXPECT_GE(p.nextLap, 8);
    EXPECT_LE(p.nextLap, 10);
}

TEST_F(PitVisitFixture, ADisplacedCarIsPutBackOnTheRouteClock) {
    AIPitStrategy& p = AIOf(*car).aiPit;
    Place(*car, circuit->Pit().Entry(), 5.5f, 20.0f);
    p.planned = true;
    p.targetSeconds = 11.0f;
    p.pitLap = 2;
    // Two seconds take the car well onto its route, so the clock is running before the push.
    for (int i = 0; i < 120; ++i) {
        time += Dt;
        p.Step(*car, Dt, time, false);
    }
    ASSERT_TRUE(p.timing);
    const float before = p.routeClock;
    // A contact pushes the car 0.5 m back along the lane.
    car->position -= car->Forward() * 0.5f;
    time += Dt;
    p.Step(*car, Dt, time, false);
    // The clock must lag behind a normal step, because the route resumes from where the car now
    // is. It may not fall far either: at 20 m/s half a metre is worth just 0.025 s.
    EXPECT_LT(p.routeClock, before + Dt);
    EXPECT_GT(p.routeClock, before - 0.5f);
    EXPECT_GT(p.BlockedSeconds, 0.0f);
    // The visit still ends at the exit.
    for (int i = 0; i < 3000 && p.planned; ++i) {
        // Up to 50 s more are allowed, so a clock that kept falling back would show as a visit
        // still planned.
        time += Dt;
        p.Step(*car, Dt, time, false);
    }
    EXPECT_FALSE(p.planned);
    EXPECT_EQ(p.GiveUps, 0);
}

TEST_F(PitVisitFixture, MergeHoldWaitsForACarArrivingInTheFastPartOnce) {
    auto arriving = MakeCar(1);
    std::vector<RaceCar*> cars{car.get(), arriving.get()};
    AIPitStrategy& p = AIOf(*car).aiPit;
    // Run the car's own visit until it has served its stop.
    Place(*car, circuit->Pit().Entry(), 5.5f, 20.0f);
    p.planned = true;
    p.targetSeconds = 11.0f;
    p.traffic = cars;
    p.hasTraffic = true;
    // Stops at the first step at which the service is over and the car is about to drive out, the
    // moment when traffic in the lane matters.
    while (p.planned && (!p.timing || p.routeClock < p.entrySeconds + p.stopSeconds)) {
        time += Dt;
        p.Step(*car, Dt, time, false);
    }
    // The loop also ends if the visit is dropped; this makes sure it was the clock that ended it.
    ASSERT_TRUE(p.timing);
    // Another car on its own route before its box, 20 m behind in the faster part of the lane.
    AIPitStrategy& q = AIOf(*arriving).aiPit;
    // The second strategy is not stepped. Its fields are set by hand to look like a car 99 s short
    // of its box, which marks it as still driving in.
    q.timing = true;
    q.planned = true;
    q.entrySeconds = 100.0f;
    q.routeClock = 1.0f;
    Place(*arriving, circuit->Pit().Signed(car->distance) - 20.0f, circuit->Pit().InnerLimit() + 3.0f, 15.0f);
    const float held = p.routeClock;
    const float blocked = p.BlockedSeconds;
    time += Dt;
    p.Step(*car, Dt, time, false);
    // While held, the clock stands still to the bit and the whole step is booked as blocked time.
    EXPECT_FLOAT_EQ(p.routeClock, held);
    EXPECT_NEAR(p.BlockedSeconds - blocked, Dt, 1e-5f);
    // Far behind: released, and never held again in this visit.
    Place(*arriving, circuit->Pit().Signed(car->distance) - 80.0f, circuit->Pit().InnerLimit() + 3.0f, 15.0f);
    time += Dt;
    p.Step(*car, Dt, time, false);
    EXPECT_GT(p.routeClock, held);
    // Back at the distance that caused the hold before, but the one hold of this visit is used up
    // and the clock has to run on.
    Place(*arriving, circuit->Pit().Signed(car->distance) - 20.0f, circuit->Pit().InnerLimit() + 3.0f, 15.0f);
    const float later = p.routeClock;
    time += Dt;
    p.Step(*car, Dt, time, false);
    EXPECT_GT(p.routeClock, later);
}

TEST_F(PitVisitFixture, ACarBlockedAtTheExitGivesUpAfterABoundedWait) {
    // A retired car stands on the exit point for good.
    auto wreck = MakeCar(1);
    // The car cannot finish its route without driving into this one, and nothing in the test moves
    // it away.
    Place(*wreck, circuit->Pit().Exit(), 5.5f, 0.0f);
    wreck->retired = true;
    std::vector<RaceCar*> cars{car.get(), wreck.get()};
    // The 150 s allowed must be longer than the strategy's own limit, or the loop would stop
    // before the car gives up.
    Visit(*car, 10.0f, 2, &cars, 60 * 150);
    AIPitStrategy& p = AIOf(*car).aiPit;
    EXPECT_FALSE(p.planned);
    EXPECT_FALSE(p.timing);
    EXPECT_EQ(p.GiveUps, 1);
    ASSERT_EQ(p.VisitDurations.size(), 1u);
    // The limit is a multiple of the planned time, counted over the whole visit, and the abandoned
    // visit is recorded like a finished one.
    EXPECT_NEAR(p.VisitDurations[0], AIPitStrategy::VisitGiveUpFactor * p.targetSeconds, 0.1f);
    EXPECT_GT(p.BlockedSeconds, 0.0f);
}

TEST_F(PitVisitFixture, AVisitThatNeverReachesTheEntryIsDropped) {
    AIPitStrategy& p = AIOf(*car).aiPit;
    Place(*car, -440.0f, 0.0f, 0.0f);  // stopped short of the entry
    // The plan is set by hand and no driving input is applied, so the car stays where it stands.
    p.planned = true;
    p.pitLap = 2;
    p.targetSeconds = 11.0f;
    for (int i = 0; i < 60 * 50 && p.planned; ++i) {
        time += Dt;
        // Short of the entry Step leaves the car to normal driving, in contrast to the visits
        // above, where it returns true from the first call.
        EXPECT_FALSE(p.Step(*car, Dt, time, false));
    }
    EXPECT_FALSE(p.planned);
    EXPECT_EQ(p.GiveUps, 1);
    // The dropped visit was for lap 2, and the next one is put at least two laps later.
    EXPECT_GE(p.nextLap, 4);
}

// One step of a visit: where the car was and is (on its route while it follows one; silverstone's
// path leaves the centre line's offsets), its speed and how far it moved, and the car's own limits.
struct RouteSample {
    // Signed distances along the pit lane, negative before the start line.
    float from, to;
    // The speed is what the car reports; moved is the straight distance between its positions, so
    // a jump shows even if the reported speed looks right.
    float speed, moved;
    // Limits for this one step: top speed, and the strongest speeding up and slowing down per
    // second.
    float top, pull, brake;
    bool route;
};

// One AI car races from its grid slot and pits at the end of its first lap; the steps from the one
// before the route to the one after it are kept.
std::vector<RouteSample> DriveAVisit(const Circuit& circuit, RaceCar& car) {
    std::vector<RaceCar*> cars{&car};
    // Seeds here and in Configure are fixed, so a circuit gives the same race in each run.
    engine::Random random(3);
    EliteDriving::Assign(cars, 0, random, 0.0f);
    AIPitStrategy& p = AIOf(car).aiPit;
    p.Configure(7, car.race->rules.aiPit);
    // Makes the visit due on the first lap, which keeps the run short.
    p.nextLap = 1;
    std::vector<RouteSample> samples;
    RouteSample previous{};
    bool after = false;
    PilotInputs pilots;
    StepClock clock;
    // At most 400 s are simulated. The loop normally ends one step after the route, and a car that
    // drops out of the race ends it too.
    for (int step = 0; step < 60 * 400 && !after && !car.Done(); ++step) {
        clock.Advance(Dt);
        EliteDriving::UpdatePace(cars, Dt);
        // A copy, because the step below changes the car's position.
        const engine::Vector3 start = car.position;
        RouteSample sample;
        // The start and the limits are read before the step, as they describe the state the step
        // begins with.
        sample.from = circuit.Pit().Signed(car.distance);
        sample.top = car.EffectiveMaxSpeed();
        sample.pull = car.MotionScale() * car.MotionScale() * car.PerformanceIndex() * VehiclePhysics::Acceleration;
        sample.brake = car.BrakingForce();
        StepField(cars, *car.race, StepPlan::Piloted(pilots), Dt, clock);
        sample.speed = car.speed;
        sample.moved = (car.position - start).Magnitude();
        sample.route = car.lastStep.ending == CarStepRecord::Ending::PitRoute;
        // On the route the place comes from the route clock. The step that completes the visit may
        // already have stopped that clock, and then the car's own distance is used.
        sample.to = sample.route && p.timing ? p.RouteAt(car, p.routeClock) : circuit.Pit().Signed(car.distance);
        // These two lines have to stay in this order: the second fills the list, after which the
        // test for the first route step no longer holds. Index 0 is thus the step before the route
        // and index 1 the first one on it.
        if (sample.route && samples.empty()) sample.from = p.startRoute;
        if (sample.route && samples.empty()) samples.push_back(previous);
        if (!samples.empty()) {
            // The first step off the route ends the loop but is still stored, so the return to
            // normal driving can be checked as well.
            after = !sample.route;
            samples.push_back(sample);
        }
        previous = sample;
    }
    return samples;
}

// The parameter is a circuit id, so a failure names the circuit it belongs to.
class PitVisitOnCircuit : public ::testing::TestWithParam<const char*> {};

TEST_P(PitVisitOnCircuit, SpeedsStayWithinTheCarsLimitsAndTheLaneSpeed) {
    auto circuit = Circuit::Load(GetParam());
    ASSERT_NE(circuit, nullptr) << "centre-line asset " << GetParam();
    const PitLane& pit = circuit->Pit();
    RaceContext race(*circuit);
    RaceCar car(race, 1, -1);
    AIPilot::Attach(car);
    car.Reset(5, TyreKind::Medium, 0);
    car.automatic = true;
    const std::vector<RouteSample> samples = DriveAVisit(*circuit, car);
    const AIPitStrategy& p = AIOf(car).aiPit;
    ASSERT_EQ(p.visits, 1);
    // One step before, at least one on the route and one after; the indices 1 and size - 2 below
    // rely on it.
    ASSERT_GE(samples.size(), 3u);
    EXPECT_EQ(p.GiveUps, 0);
    EXPECT_FALSE(samples.back().route);
    // The route has to begin at the entry point and end at the exit point, not merely somewhere
    // near the lane.
    EXPECT_NEAR(samples[1].from, pit.Entry(), 2.0f);
    EXPECT_NEAR(samples[samples.size() - 2].to, pit.Exit(), 1.0f);

    const float box = pit.BoxDistance(car.teamId);
    // Covers the part between the two ramps, where the pit speed applies; on the ramps the car may
    // still be faster.
    auto inLane = [&](float s) { return pit.EntryEnd() <= s && s <= pit.ExitStart(); };
    float fastest = 0.0f, fastestInLane = 0.0f, stopped = 0.0f;
    // Neighbouring steps are compared in pairs. Starting at 1 includes the change onto the route,
    // and the last pair the change off it, where a jump in speed would be most likely.
    for (size_t i = 1; i < samples.size(); ++i) {
        const RouteSample& a = samples[i - 1];
        const RouteSample& b = samples[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " at " << b.to << " m, " << b.speed << " m/s");
        // A small margin for the path's chords and its lateral moves.
        const float top = std::min(a.top, b.top) * 1.01f + 0.05f;
        if (b.route) {
            EXPECT_LE(b.speed, top);
            // The distance really covered is held to the same limit, so the car cannot be shifted
            // faster than its reported speed.
            EXPECT_LE(b.moved / Dt, top);
            fastest = std::max(fastest, b.speed);
            // Both ends must lie in the lane, so a step that crosses one of its limits is not
            // judged by the pit speed.
            if (inLane(b.from) && inLane(b.to)) {
                EXPECT_LE(b.speed, AIPitConfig::PitSpeed + 0.3f);
                EXPECT_LE(b.moved / Dt, AIPitConfig::PitSpeed + 0.3f);
                fastestInLane = std::max(fastestInLane, b.speed);
            }
            // A standing car is accepted just inside its own box, so a halt anywhere else in the
            // visit fails here.
            if (b.speed < 0.1f) {
                EXPECT_LE(std::fabs(b.to - box), PitLane::BoxHalfLength);
                stopped += Dt;
            }
        }
        const float change = b.speed - a.speed;
        // The limits of the earlier step are used for the change, with 5 % and 0.05 m/s to spare.
        EXPECT_LE(change, a.pull * Dt * 1.05f + 0.05f);
        EXPECT_GE(change, -a.brake * Dt * 1.05f - 0.05f);
    }
    // The standing time counted from the samples and the one the strategy recorded are checked
    // separately; both may be off by the two steps at the ends of the stop.
    EXPECT_NEAR(stopped, 2.5f, 2.0f * Dt);
    EXPECT_NEAR(p.LastStopSeconds, 2.5f, 2.0f * Dt);
    std::printf("%s: visit %.2f s, fastest %.2f m/s (%.1f km/h), in the lane %.2f m/s\n", GetParam(),
                p.LastVisitSeconds(), fastest, fastest * 3.6f, fastestInLane);
}

// The list includes silverstone, whose pit path leaves the centre line's offsets, and monaco with
// its narrower lane.
INSTANTIATE_TEST_SUITE_P(SixCircuits, PitVisitOnCircuit,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

}  // namespace
}  // namespace KagiroRacing::Testing
