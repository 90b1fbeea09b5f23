#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "track/pit_access.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/track_catalog.h"
#include "tests/race/car_fixture.h"
#include "world/breakable_barriers.h"
#include "world/rail_material.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;

TEST(RailMaterial, WorkCurveTable) {
    struct Case {
        float d;
        float work;
    };
    const Case cases[] = {{1.0f, 120000.0f},  {1.5f, 198750.0f}, {2.0f, 415000.0f},
                          {3.0f, 3885000.0f}, {-1.0f, 0.0f},     {4.0f, 3885000.0f}};
    for (const Case& c : cases) EXPECT_NEAR(RailMaterial::Work(c.d), c.work, c.work * 1e-6f + 1e-3f) << c.d;
    EXPECT_NEAR(RailMaterial::Travel(0.0f, 40000.0f), 0.3825f, 1e-3f);
    EXPECT_FLOAT_EQ(RailMaterial::Travel(0.7f, 0.0f), 0.0f);
    float end = RailMaterial::Travel(2.9f, 1e9f);
    EXPECT_LT(end, 0.1f);
    EXPECT_GT(end, 0.0999f);
    // The travel inverts the curve.
    float d = RailMaterial::Travel(0.5f, 50000.0f);
    EXPECT_NEAR(RailMaterial::Work(0.5f + d) - RailMaterial::Work(0.5f), 50000.0f, 50.0f);
}

class Guardrails : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    BreakableBarriers& rails = race.world.barriers;
    RaceCar car{race, 1, 1};
    float L = track->Length();
};

TEST_F(Guardrails, LayoutOnA5807mCircuit) {
    EXPECT_EQ(rails.count, 726);
    EXPECT_NEAR(rails.step, 7.99862f, 1e-4f);
    EXPECT_NEAR(rails.bays[0].distance, 3.99931f, 1e-4f);
    EXPECT_EQ(rails.bays.size(), 3u * 726u);
    EXPECT_EQ(rails.bays[0].side, -1);
    EXPECT_EQ(rails.bays[726].side, 1);
    EXPECT_TRUE(rails.bays[2 * 726].outer);
    EXPECT_FLOAT_EQ(rails.bays[10].edge, 20.0f);
    EXPECT_FLOAT_EQ(rails.bays[2 * 726].edge, track->Pit().Barrier());
    // Right rail gaps on the ramps, pit wall only within the pit range.
    EXPECT_FALSE(rails.At(200.0f, 1, false).exists);
    EXPECT_TRUE(rails.At(100.0f, 1, false).exists);
    EXPECT_TRUE(rails.At(100.0f, 1, true).exists);
    EXPECT_FALSE(rails.At(1000.0f, 1, true).exists);
    EXPECT_TRUE(rails.At(L - 300.0f, -1, false).exists);
    // The bay normal is the centre line's right vector at the bay's own sample.
    int j = 300;  // bay centre on the far straight heading -z
    const RailBay& far = rails.bays[726 + j];
    EXPECT_EQ(far.normal,
              track->Rights()[track->Wrap(static_cast<int>(std::floor(far.distance / track->Step())))]);
    EXPECT_FALSE(far.broken());
}

TEST_F(Guardrails, DentGrowsByTheAmountEverywhere) {
    for (float s : {100.0f, 103.7f, 2.0f, L - 3.0f, L - 0.01f, 0.0f}) {
        rails.Reset();
        float before = rails.Dent(s, -1, false);
        rails.Deform(s, -1, false, 0.25f);
        EXPECT_NEAR(rails.Dent(s, -1, false) - before, 0.25f, 1e-5f) << s;
        // Continuous across the start line (bay 725 -> 0).
        EXPECT_NEAR(rails.Dent(L - 0.001f, -1, false), rails.Dent(0.001f, -1, false), 1e-3f) << s;
    }
    rails.Reset();
    for (int i = 0; i < 40; ++i) rails.Deform(500.0f, -1, false, 1.0f);
    for (int i = 0; i < 40; ++i) rails.Deform(900.0f, -1, false, -1.0f);
    EXPECT_FLOAT_EQ(rails.At(500.0f, -1, false).offset, 3.0f);
    EXPECT_FLOAT_EQ(rails.At(900.0f, -1, false).offset, -3.0f);
    rails.Reset();
    for (const RailBay& bay : rails.bays) ASSERT_FLOAT_EQ(bay.offset, 0.0f);
}

TEST_F(Guardrails, StraightOnHitDentsByAtMostThePenetration) {
    // Heading left (-x) into the left rail at 10 m/s: 40000 J offered.
    Place(car, 800.0f, -17.2f, 0.0f);
    car.yaw = -90.0f;
    car.speed = 10.0f;
    float reach = 2.76f + 0.1f;
    float penetration = reach - (car.lateral + 20.0f);
    ASSERT_GT(penetration, 0.0f);
    float dent0 = rails.Dent(car.distance, -1, false);
    ASSERT_TRUE(car.ResolveRails(5.0f, 1.0f / 60.0f));
    float grown = rails.Dent(800.0f, -1, false) - dent0;
    EXPECT_GT(grown, 0.0f);
    EXPECT_LE(grown, penetration + 1e-4f);
    EXPECT_LT(car.speed, 10.0f);
    EXPECT_FLOAT_EQ(car.lastRailTouch, 5.0f);
    EXPECT_EQ(car.collisions.Count, 1);
}

// Known impacts into a fresh left rail: the dent and the exit speed they leave, as recorded.
TEST_F(Guardrails, KnownImpactsLeaveTheirRecordedDentAndExitSpeed) {
    const struct {
        float lateral, yaw, speed;
        float dent, exitSpeed;
    } cases[] = {
        {-18.5f, -90.0f, 10.0f, 0.382542372f, 0.00478458405f},  // the energy limits the dent
        {-18.8f, -70.0f, 20.0f, 1.14324474f, 0.936590672f},     // the energy limits the dent
        {-17.2f, -90.0f, 10.0f, 0.0600004196f, 9.24796677f},    // the penetration limits the dent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed << " m/s at " << c.yaw);
        rails.Reset();
        car.Reset(5, TyreKind::Medium, -1);
        Place(car, 800.0f, c.lateral, 0.0f);
        car.yaw = c.yaw;
        car.speed = c.speed;
        ASSERT_TRUE(car.ResolveRails(5.0f, 1.0f / 60.0f));
        EXPECT_NEAR(rails.Dent(800.0f, -1, false), c.dent, 1e-5f);
        EXPECT_NEAR(car.speed, c.exitSpeed, 1e-5f);
    }
}

TEST_F(Guardrails, SlowDriftAwayStillPushedFastOneLeftAlone) {
    struct Case {
        float away;
        bool pushed;
    };
    for (Case c : {Case{0.04f, true}, Case{0.06f, false}}) {
        Place(car, 800.0f, -17.2f, 0.0f);
        car.yaw = -90.0f;
        car.speed = -c.away;  // reversing away from the rail
        float lateral = car.lateral;
        bool touched = car.ResolveRails(5.0f, 1.0f / 60.0f);
        EXPECT_EQ(touched, c.pushed) << c.away;
        if (c.pushed)
            EXPECT_GT(car.lateral, lateral + 0.05f);
        else
            EXPECT_FLOAT_EQ(car.lateral, lateral);
    }
}

TEST_F(Guardrails, RigidRailsNeverDent) {
    rails.Destructible = false;
    Place(car, 800.0f, -17.2f, 0.0f);
    car.yaw = -90.0f;
    car.speed = 10.0f;
    float penetration = 2.86f - (car.lateral + 20.0f);
    float lateral = car.lateral;
    ASSERT_TRUE(car.ResolveRails(5.0f, 1.0f / 60.0f));
    EXPECT_FLOAT_EQ(rails.Dent(800.0f, -1, false), 0.0f);
    EXPECT_NEAR(car.lateral, lateral + penetration, 1e-3f);
    EXPECT_NEAR(car.contactResponse.PendingVelocity.x, 1.08f * 10.0f, 1e-3f);
    EXPECT_EQ(car.collisions.Count, 1);
}

TEST_F(Guardrails, PitLaneBoundsAndCrewGates) {
    // Between the ramps the car meets the right rail from its pit side and the pit wall.
    float s = L - 100.0f;
    Place(car, s, 21.2f, 0.0f);
    car.inPitLane = true;
    car.yaw = 90.0f;  // reversing into the rail face from the lane
    car.speed = -1.0f;
    car.yaw = 0.0f;
    car.speed = 0.0f;
    car.driftVelocity = Vector3(-0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(car.ResolveRails(5.0f, 1.0f / 60.0f));
    EXPECT_GT(car.lateral, 21.2f);

    float wallSide = track->Pit().Barrier() - 1.32f + 0.05f;
    Place(car, s, wallSide, 0.0f);
    car.inPitLane = true;
    ASSERT_TRUE(car.ResolveRails(6.0f, 1.0f / 60.0f));
    EXPECT_LT(car.lateral, wallSide);

    // The crew gate of team 0 opens the pit wall within 2.6 m of its centre.
    float gate = track->Pit().BoxDistance(0) + PitAccess::GateOffset;
    for (float offset : {2.5f, -2.5f}) {
        Place(car, gate + offset, wallSide, 0.0f);
        car.inPitLane = true;
        EXPECT_FALSE(car.ResolveRails(7.0f, 1.0f / 60.0f)) << offset;
    }
    Place(car, gate + 2.7f, wallSide, 0.0f);
    car.inPitLane = true;
    EXPECT_TRUE(car.ResolveRails(8.0f, 1.0f / 60.0f));
}

TEST_F(Guardrails, RailLiftAndScrape) {
    Place(car, 800.0f, 0.0f, 30.0f);
    Vector3 glancing = Vector3(-0.8f, 0.0f, 0.6f);
    EXPECT_FLOAT_EQ(car.AddRailLift(glancing, 5.0f, 50000.0f, 12.0f, 0.4f, 0.0f), 0.0f);  // closing 12
    EXPECT_FLOAT_EQ(car.AddRailLift(Vector3(0, 0, 1), 5.0f, 50000.0f, 28.0f, 0.4f, 0.0f), 0.0f);  // square
    EXPECT_FLOAT_EQ(car.AddRailLift(glancing, 5.0f, 50000.0f, 28.0f, 0.0f, 0.0f), 0.0f);          // no dent
    EXPECT_FLOAT_EQ(car.AddRailLift(glancing, 5.0f, -50000.0f, 28.0f, 0.4f, 0.0f), 0.0f);  // negative work
    EXPECT_FALSE(std::isnan(car.VerticalSpeed));
    float energy = car.AddRailLift(Vector3(-1, 0, 0), 40.0f, 1e7f, 40.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(car.VerticalSpeed, 4.2f);
    EXPECT_NEAR(energy, 0.5f * 800.0f * 4.2f * 4.2f, 1e-1f);
    EXPECT_NEAR(car.rollSpeed, 12.0f * -1.0f * 4.2f, 1e-3f);

    car.lastRailTouch = 10.0f;
    car.SetRailScrape(0.7f, 2000.0f, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.RailScrapeGain(10.05f), 0.0f);
    car.SetRailScrape(3.0f, 2000.0f, 1.0f / 60.0f);  // 120000 W
    EXPECT_NEAR(car.RailScrapeGain(10.05f), 0.72f, 1e-4f);
    EXPECT_FLOAT_EQ(car.RailScrapeGain(10.1f), 0.0f);
    EXPECT_NEAR(car.RailScrapePitch(), 0.72f + 0.73f * 3.0f / 70.0f, 1e-5f);
}

TEST_F(Guardrails, TouchRailReportsNewTouchesAndSharpTurns) {
    Place(car, 800.0f, 0.0f, 30.0f);
    car.TouchRail(Vector3(-1, 0, 0), 10.0f, 1.0f);
    EXPECT_EQ(car.collisions.Count, 1);
    car.TouchRail(Vector3(-1, 0, 0), 10.0f, 1.05f);  // continuing, same normal
    EXPECT_EQ(car.collisions.Count, 1);
    car.TouchRail(Vector3(0, 0, 1), 10.0f, 1.1f);  // turned by 90 degrees
    EXPECT_EQ(car.collisions.Count, 2);
    car.TouchRail(Vector3(0, 0, 1), 10.0f, 1.3f);  // more than 0.12 s later: new
    EXPECT_EQ(car.collisions.Count, 3);
    car.TouchRail(Vector3(0, 0, 1), 0.0f, 1.6f);
    EXPECT_EQ(car.collisions.Count, 3);
}

}  // namespace
}  // namespace KagiroRacing

namespace KagiroRacing {
namespace {

TEST(RailContour, PlainCircuitsKeepTheCatalogBarrier) {
    auto track = Testing::StadiumCircuit("silverstone");
    const RailContour contour(*track);
    for (float s : {0.0f, 1500.0f, 2900.0f, 4000.0f}) {
        EXPECT_FLOAT_EQ(contour.Edge(s, -1), 22.0f) << s;
        EXPECT_FLOAT_EQ(contour.Edge(s, 1), 22.0f) << s;
    }
}

TEST(RailContour, TightBendPullsTheInnerRailIn) {
    // An imported-scenery circuit whose bends have a radius of 20 m: the inner (right) rail stands at
    // most 0.8 x 20 = 16 m from the centre line, the outer rail keeps the catalog distance.
    float length = TrackCatalog::Get("monza").Length;
    int n = static_cast<int>(std::lround(length / 3.0f));
    auto track = Circuit::FromPoints("monza", Testing::StadiumPoints(length, n, 20.0f));
    ASSERT_NE(track, nullptr);
    const RailContour contour(*track);
    const float pi = 3.14159265358979f;
    float straight = (length - 2.0f * pi * 20.0f) * 0.5f;
    float apex = straight * 0.5f + pi * 20.0f * 0.5f;  // middle of the first bend
    EXPECT_LE(contour.Edge(apex, 1), 16.0f + 0.5f);
    EXPECT_FLOAT_EQ(contour.Edge(apex, -1), 20.0f);
    // Far from the bends the rails stand at the catalog distance again.
    EXPECT_FLOAT_EQ(contour.Edge(apex + 0.5f * straight, 1), 20.0f);
    // The rail moves outward by at most 0.18 m per metre.
    float step = track->Step();
    for (float s = apex; s < apex + 60.0f; s += step)
        EXPECT_LE(contour.Edge(s + step, 1) - contour.Edge(s, 1), 0.18f * step + 1e-3f);
}

}  // namespace
}  // namespace KagiroRacing

namespace KagiroRacing {
namespace {

TEST(GuardrailDrive, NoTunnellingThroughTheRailAt90) {
    auto track = Testing::StadiumCircuit();
    RaceContext race(*track);
    BreakableBarriers& rails = race.world.barriers;
    RaceCar car(race, 1, 1);
    Testing::Place(car, 800.0f, -12.0f, 90.0f);
    car.yaw = -30.0f;  // 45 m/s toward the left rail
    float time = 1.0f;
    bool touched = false;
    for (int i = 0; i < 90; ++i) {
        car.Tick(1.0f / 60.0f, time += 1.0f / 60.0f, -1.0, true);
        float face = rails.Edge(car.distance, -1, false);
        ASSERT_GT(car.lateral, -face) << i;
        touched |= car.wallContact;
    }
    EXPECT_TRUE(touched);
    float deepest = 0.0f;
    for (float s = 800.0f; s < 1000.0f; s += 1.0f) deepest = std::max(deepest, rails.Dent(s, -1, false));
    EXPECT_GT(deepest, 0.0f);  // pressed outward
    EXPECT_GE(car.wallHits, 1);
    EXPECT_GT(car.collisions.Count, 0);
}

}  // namespace
}  // namespace KagiroRacing
