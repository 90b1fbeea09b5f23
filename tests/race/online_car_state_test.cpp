#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "car_fixture.h"
#include "race/crash_rules.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;

class OnlineState : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceCar a{*track, 1, 1};
    RaceCar b{*track, 2, 2};

    void Busy(RaceCar& car) {
        Place(car, 700.0f, 1.2f, 55.0f);
        car.crewPenaltyRemaining = 2.5f;
        car.LastCrewPenalty = 5.0f;
        car.CrewStrikes = 2;
        car.contactResponse.Add(Vector3(0.5f, 0.0f, -1.5f));
        car.contactResponse.Add(0.75f);
        car.driftVelocity = Vector3(0.3f, 0.0f, -0.2f);
        car.crush.Add(300000.0f, Vector3(0.3f, 0.0f, 0.9f));
        car.steer = 0.25f;
        car.throttle = 1.0f;
        car.brake = 0.1f;
        car.surfaceMultiplier = 0.85f;
        car.inPitLane = true;
        car.retiredAt = 44.0f;
        car.retirementDistance = 1234.0f;
        car.retired = true;
        car.lostWheels = 6;
        car.finishSeconds = 321.25;
        car.networkRank = 3;
        car.networkFinishOrder = 2;
        car.networkRetireOrder = 1;
        car.tyres.Install(TyreKind::Hard);
        car.tyres.AddDistance(2000.0f, false);
        car.damage.Apply(200.0f / 3.6f, 30.0f);
        car.damage.AddDistance(500.0f);
        car.collisions.Record(20.0f);
        car.pit.StationarySeconds = 0.5f;
    }
};

TEST_F(OnlineState, RoundTripCopiesEveryMappedField) {
    Busy(a);
    b.ApplyOnline(a.CaptureOnline());
    EXPECT_FLOAT_EQ(b.crewPenaltyRemaining, a.crewPenaltyRemaining);
    EXPECT_FLOAT_EQ(b.LastCrewPenalty, a.LastCrewPenalty);
    EXPECT_EQ(b.CrewStrikes, a.CrewStrikes);
    EXPECT_FLOAT_EQ(b.contactResponse.Pending, a.contactResponse.Pending);
    EXPECT_FLOAT_EQ(b.contactResponse.remaining, a.contactResponse.remaining);
    EXPECT_EQ(b.contactResponse.PendingVelocity, a.contactResponse.PendingVelocity);
    EXPECT_EQ(b.driftVelocity, a.driftVelocity);
    EXPECT_FLOAT_EQ(b.crush.Front, a.crush.Front);
    EXPECT_FLOAT_EQ(b.crush.Right, a.crush.Right);
    EXPECT_FLOAT_EQ(b.speed, a.speed);
    EXPECT_FLOAT_EQ(b.steer, a.steer);
    EXPECT_FLOAT_EQ(b.throttle, a.throttle);
    EXPECT_FLOAT_EQ(b.brake, a.brake);
    EXPECT_FLOAT_EQ(b.distance, a.distance);
    EXPECT_FLOAT_EQ(b.lateral, a.lateral);
    EXPECT_EQ(b.index, track->Wrap(static_cast<int>(a.distance / track->Step())));
    EXPECT_FLOAT_EQ(b.surfaceMultiplier, a.surfaceMultiplier);
    EXPECT_EQ(b.inPitLane, a.inPitLane);
    EXPECT_FLOAT_EQ(b.retiredAt, a.retiredAt);
    EXPECT_FLOAT_EQ(b.retirementDistance, a.ClassificationDistance());
    EXPECT_EQ(b.lostWheels, a.lostWheels);
    EXPECT_EQ(b.retired, a.retired);
    EXPECT_DOUBLE_EQ(b.finishSeconds, a.finishSeconds);
    EXPECT_FLOAT_EQ(b.finishTime, 321.25f);
    EXPECT_EQ(b.networkRank, a.networkRank);
    EXPECT_EQ(b.finalRank, 0);  // not finished
    EXPECT_EQ(b.networkFinishOrder, a.networkFinishOrder);
    EXPECT_EQ(b.networkRetireOrder, a.networkRetireOrder);
    EXPECT_EQ(b.tyres.Kind, a.tyres.Kind);
    EXPECT_EQ(b.tyres.Installation, a.tyres.Installation);
    EXPECT_DOUBLE_EQ(b.tyres.DistanceMeters, a.tyres.DistanceMeters);
    EXPECT_DOUBLE_EQ(b.tyres.WearLoss, a.tyres.WearLoss);
    EXPECT_EQ(b.damage.Grade, a.damage.Grade);
    EXPECT_FLOAT_EQ(b.damage.Factor, a.damage.Factor);
    EXPECT_DOUBLE_EQ(b.damage.ProgressiveLoss, a.damage.ProgressiveLoss);
    EXPECT_EQ(b.damage.Revision, a.damage.Revision);
    EXPECT_FLOAT_EQ(b.damage.WarningSince, a.damage.WarningSince);
    EXPECT_FLOAT_EQ(b.pit.StationarySeconds, a.pit.StationarySeconds);
    EXPECT_EQ(b.collisions.Count, 1);
    // Position and yaw are left to the animation.
    EXPECT_NE(b.position, a.position);
}

TEST_F(OnlineState, ClampAndDerivedTable) {
    OnlineCarState s = a.CaptureOnline();
    s.distance = 1000.0f;
    s.crewPenalty = 9.0f;
    s.ersEnabled = false;
    s.ersMultiplier = 1.5f;
    s.contactRemaining = 0.0f;
    s.contactPending = 3.0f;
    b.ApplyOnline(s);
    EXPECT_EQ(b.index, track->Wrap(static_cast<int>(1000.0f / track->Step())));
    EXPECT_FLOAT_EQ(b.crewPenaltyRemaining, 8.0f);
    EXPECT_FLOAT_EQ(b.ersMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(b.contactResponse.Pending, 0.0f);

    s.ersEnabled = true;
    s.ersMultiplier = 2.7f;
    s.crewPenalty = -3.0f;
    b.ApplyOnline(s);
    EXPECT_FLOAT_EQ(b.ersMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(b.crewPenaltyRemaining, 0.0f);

    int events = b.collisions.Pending();
    s.impactCount = b.remoteImpacts + 3;
    s.impactKph = 90.0f;
    b.ApplyOnline(s);
    EXPECT_EQ(b.collisions.Pending(), events + 1);
    b.ApplyOnline(s);
    EXPECT_EQ(b.collisions.Pending(), events + 1);

    s.finished = true;
    s.rank = 2;
    b.ApplyOnline(s);
    EXPECT_EQ(b.finalRank, 2);
}

TEST_F(OnlineState, BadValuesAreRejected) {
    Busy(a);
    b.ApplyOnline(a.CaptureOnline());
    OnlineCarState s = a.CaptureOnline();
    s.damage = 7;
    s.tyre = 12;
    s.pitPhase = -1;
    s.pitService = 9;
    s.pitSelected = 4;
    s.lossWheels = 0x7fffffff;
    s.distance = 3.0e38f;
    s.speed = std::numeric_limits<float>::quiet_NaN();
    b.ApplyOnline(s);
    EXPECT_EQ(b.damage.Grade, a.damage.Grade);
    EXPECT_EQ(b.tyres.Kind, a.tyres.Kind);
    EXPECT_EQ(b.pit.Phase, a.pit.Phase);
    EXPECT_EQ(b.pit.Service, a.pit.Service);
    EXPECT_EQ(b.pit.Selected, a.pit.Selected);
    EXPECT_EQ(b.lostWheels, 15);
    EXPECT_FLOAT_EQ(b.distance, a.distance);
    EXPECT_GE(b.index, 0);
    EXPECT_LT(b.index, track->Count());
    EXPECT_FLOAT_EQ(b.speed, a.speed);
    EXPECT_FALSE(CrashRules::Label(b.damage.Grade).empty());
    s.distance = -std::numeric_limits<float>::infinity();
    b.ApplyOnline(s);
    EXPECT_FLOAT_EQ(b.distance, a.distance);
}

TEST_F(OnlineState, RestorePredictionRewindsThePose) {
    Busy(a);
    OnlineCarState s = a.CaptureOnline();
    b.wallContact = true;
    b.RestorePrediction(s);
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.previousPosition, a.position);
    EXPECT_FLOAT_EQ(b.yaw, a.yaw);
    EXPECT_FALSE(b.wallContact);
    EXPECT_FLOAT_EQ(b.speed, a.speed);
}

}  // namespace
}  // namespace KagiroRacing
