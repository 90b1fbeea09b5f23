/*
 * Tests how a car's race state travels from one car to another as an OnlineCarState. The fixture
 * puts cars a and b on one circuit; a test takes the state of a with CaptureOnline, edits single
 * fields where needed, hands it to ApplyOnline on b, and compares b with a or with an expected
 * limit. Where distinct values matter, Busy loads a first. A field list tied to the struct drives
 * one check over every field. RestorePrediction comes last, as it moves the pose that ApplyOnline
 * leaves alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "car_fixture.h"
#include "race/crash_rules.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;

// Every field of OnlineCarState in declaration order.
#define ONLINE_CAR_STATE_FIELDS(X) \
    X(crewPenalty)                 \
    X(lastCrewPenalty)             \
    X(contactPending)              \
    X(contactRemaining)            \
    X(crewStrikes)                 \
    X(driftX)                      \
    X(driftZ)                      \
    X(impulseX)                    \
    X(impulseZ)                    \
    X(crushFront)                  \
    X(crushRear)                   \
    X(crushLeft)                   \
    X(crushRight)                  \
    X(id)                          \
    X(gap)                         \
    X(x)                           \
    X(y)                           \
    X(z)                           \
    X(yaw)                         \
    X(speed)                       \
    X(distance)                    \
    X(raceDistance)                \
    X(lateral)                     \
    X(steer)                       \
    X(throttle)                    \
    X(brake)                       \
    X(index)                       \
    X(surface)                     \
    X(damageFactor)                \
    X(warningSince)                \
    X(retiredAt)                   \
    X(pitPhase)                    \
    X(pitService)                  \
    X(pitRemaining)                \
    X(pitSelected)                 \
    X(stationary)                  \
    X(pitDuration)                 \
    X(impactKph)                   \
    X(finish)                      \
    X(lapStarted)                  \
    X(tyreDistance)                \
    X(tyreWear)                    \
    X(brakeLoss)                   \
    X(damageLoss)                  \
    X(inputAck)                    \
    X(laps)                        \
    X(nextGate)                    \
    X(tyre)                        \
    X(installation)                \
    X(damage)                      \
    X(damageRevision)              \
    X(lossWheels)                  \
    X(rank)                        \
    X(impactCount)                 \
    X(finishOrder)                 \
    X(retireOrder)                 \
    X(started)                     \
    X(finished)                    \
    X(retired)                     \
    X(invalid)                     \
    X(inPit)                       \
    X(durations)                   \
    X(valid)                       \
    X(ersEnabled)                  \
    X(ersMultiplier)               \
    X(ersStarted)                  \
    X(ersNext)                     \
    X(ersClock)                    \
    X(ersCooldownStarted)          \
    X(ersCycle)                    \
    X(crewTime)

// Stops compiling when OnlineCarState gains or loses a field, so the list above follows it.
[[maybe_unused]] void EveryFieldIsListed(const OnlineCarState& s) {
    // A structured binding needs exactly one name per field, here 71 names from f0 to f70 for the
    // 71 list entries. Only the number is checked here; a renamed or removed field fails where the
    // list is expanded. After adding a field, extend both.
    [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                                  f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                                  f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43, f44, f45, f46,
                                  f47, f48, f49, f50, f51, f52, f53, f54, f55, f56, f57, f58, f59, f60, f61,
                                  f62, f63, f64, f65, f66, f67, f68, f69, f70] = s;
}

class OnlineState : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the race takes the circuit and the
    // cars take the race, so moving the circuit below them would hand out an object that does not
    // exist yet.
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar a{race, 1, 1};
    RaceCar b{race, 2, 2};

    // Gives a car values that a freshly built one would not have, so a field lost on the way to b
    // shows up as a difference. Tyres, damage, crush and collisions are filled through their own
    // methods.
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
    // The expected index is worked out from the received distance: divided by the circuit's step,
    // cut to a whole number and wrapped, so index and distance agree on b.
    EXPECT_EQ(b.index, track->Wrap(static_cast<int>(a.distance / track->Step())));
    EXPECT_FLOAT_EQ(b.surfaceMultiplier, a.surfaceMultiplier);
    EXPECT_EQ(b.inPitLane, a.inPitLane);
    EXPECT_FLOAT_EQ(b.retiredAt, a.retiredAt);
    // What arrives is the distance the sender is classified by, so the expected value is the
    // method's result and not the field set in Busy.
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

// Capture, apply and capture again: every field is captured (differs from a blank state) and every
// applied field comes back unchanged.
TEST_F(OnlineState, RoundTripCarriesEveryField) {
    // The assignments after Busy fill fields it leaves alone, because the check below demands that
    // each captured field differs from a blank state. A new field needs such a line too.
    Busy(a);
    a.crush.Add(200000.0f, Vector3(-0.4f, 0.0f, -0.8f));  // rear and left too
    a.networkId = "car-7";
    a.networkInputAck = 41;
    a.position.y = 0.75f;
    a.yaw = 33.0f;
    a.pit.Phase = PitPhase::Servicing;
    a.pit.Service = PitService::Both;
    a.pit.Selected = TyreKind::Hard;
    a.pit.Remaining = 3.5f;
    a.pit.Duration = 6.25f;
    a.tyres.BrakeLoss = 0.015;
    a.progress.started = true;
    a.progress.finished = true;
    a.progress.CurrentInvalid = true;
    a.progress.laps = 3;
    a.progress.nextGate = 17;
    a.progress.lapStartedAt = 250.125;
    // Clearing every slot first leaves exactly three laps set, matching laps = 3. Only index 1 is
    // valid, so the list holds both true and false.
    a.progress.lapDurations.assign(a.progress.lapDurations.size(), 0.0);
    a.progress.validLaps.assign(a.progress.validLaps.size(), false);
    a.progress.lapDurations[0] = 90.5;
    a.progress.lapDurations[1] = 88.25;
    a.progress.lapDurations[2] = 87.75;
    a.progress.validLaps[1] = true;
    // Enabled has to be on, because without it the multiplier is applied as 1 and 1.25 would be
    // lost. The clock is 240.5 - 240 = 0.5 past the start, inside the rampUp of 2 set on b below.
    a.onlineERS.Enabled = true;
    a.onlineERS.cycle = 2;
    a.onlineERS.started = 240.0f;
    a.onlineERS.next = 300.0f;
    a.onlineERS.clock = 240.5f;
    a.onlineERS.cooldownStarted = 200.0f;
    a.ersMultiplier = 1.25f;
    OnlineCarState sent = a.CaptureOnline();
    sent.gap = "+1.250";        // written by the host's classification, not by the car
    b.onlineERS.rampUp = 2.0f;  // the receiving car's boost shape: the boost is still running
    b.onlineERS.rampDown = 3.0f;
    b.ApplyOnline(sent);
    EXPECT_EQ(b.networkGap, sent.gap);
    const OnlineCarState back = b.CaptureOnline();
    const OnlineCarState blank;
    // The pose is left to the animation; the id, the input acknowledgement and the performance index
    // belong to the receiving car; the crew clock is carried by the crew.
    const std::set<std::string> notApplied = {"x",   "y",        "z",     "yaw",     "id",
                                              "gap", "inputAck", "index", "crewTime"};
    const std::set<std::string> mayBeBlank = {"crewTime"};
// #f yields the field name as text for the set lookups and messages, while .f reaches the member.
// The first half proves the sent value is not just the default; without it the second half would
// pass for a field that nothing copies. Equality is exact, with no tolerance.
#define KAGIRO_CHECK_FIELD(f)                                          \
    if (mayBeBlank.count(#f) == 0) {                                   \
        EXPECT_NE(sent.f, blank.f) << #f " is not captured";           \
    }                                                                  \
    if (notApplied.count(#f) == 0) {                                   \
        EXPECT_EQ(back.f, sent.f) << #f " is not carried over";        \
    }
    ONLINE_CAR_STATE_FIELDS(KAGIRO_CHECK_FIELD)
#undef KAGIRO_CHECK_FIELD
}

TEST_F(OnlineState, ClampAndDerivedTable) {
    // One state is edited step by step and applied repeatedly, so each block builds on the values
    // left by the one before.
    OnlineCarState s = a.CaptureOnline();
    s.distance = 1000.0f;
    // The crew penalty is held between 0 and 8: 9 becomes 8 here and -3 becomes 0 in the next
    // block.
    s.crewPenalty = 9.0f;
    // With ERS off the multiplier is 1 whatever was sent; with it on, the next block shows 2.7 cut
    // to 2.
    s.ersEnabled = false;
    s.ersMultiplier = 1.5f;
    // A pending contact with nothing remaining is dropped, so 3 arrives as 0.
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

    // The count is set relative to what b has already seen. A rise of three adds a single event,
    // and the same count again adds none, so a repeated state does not replay the impact.
    int events = b.collisions.Pending();
    s.impactCount = b.remoteImpacts + 3;
    s.impactKph = 90.0f;
    b.ApplyOnline(s);
    EXPECT_EQ(b.collisions.Pending(), events + 1);
    b.ApplyOnline(s);
    EXPECT_EQ(b.collisions.Pending(), events + 1);

    // The received rank becomes finalRank once the car has finished; in the first test rank 3
    // arrived without that flag and finalRank stayed 0.
    s.finished = true;
    s.rank = 2;
    b.ApplyOnline(s);
    EXPECT_EQ(b.finalRank, 2);
}

TEST_F(OnlineState, BadValuesAreRejected) {
    Busy(a);
    // b takes a good state first, so each refused value has a known earlier one to fall back to. s
    // captures the same car again, leaving the edited fields as the only difference.
    b.ApplyOnline(a.CaptureOnline());
    OnlineCarState s = a.CaptureOnline();
    s.damage = 7;
    s.tyre = 12;
    s.pitPhase = -1;
    s.pitService = 9;
    s.pitSelected = 4;
    // The wheel value is cut down and not refused: it ends at 15, the four lowest bits.
    s.lossWheels = 0x7fffffff;
    // 3.0e38 is finite, just under the float limit of about 3.4e38, so a check for infinity or NaN
    // alone would let it through and the index derived from it would not fit an int.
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

// Each received depth is limited to the range from 0 to the cap of its side. Values that are not
// finite become 0, so even +infinity gives 0 and not the cap. A depth exactly at the cap passes
// unchanged.
TEST_F(OnlineState, ReceivedCrushDepthsStayWithinTheirCaps) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float F = CrushState::FrontCap, R = CrushState::RearCap, S = CrushState::SideCap;
    const struct {
        CrushState received, expected;
    } cases[] = {
        {{10.0f, 10.0f, 10.0f, 10.0f}, {F, R, S, S}},
        {{-1.0f, -0.5f, -3.0f, -1e30f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{inf, -inf, nan, inf}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{0.5f, 0.3f, 0.1f, 0.2f}, {0.5f, 0.3f, 0.1f, 0.2f}},
        {{F, R, S, 0.0f}, {F, R, S, 0.0f}},
    };
    for (const auto& c : cases) {
        const CrushState& r = c.received;
        SCOPED_TRACE(::testing::Message() << r.Front << " " << r.Rear << " " << r.Left << " " << r.Right);
        OnlineCarState s = a.CaptureOnline();
        s.crushFront = r.Front;
        s.crushRear = r.Rear;
        s.crushLeft = r.Left;
        s.crushRight = r.Right;
        b.ApplyOnline(s);
        EXPECT_EQ(b.crush.Front, c.expected.Front);
        EXPECT_EQ(b.crush.Rear, c.expected.Rear);
        EXPECT_EQ(b.crush.Left, c.expected.Left);
        EXPECT_EQ(b.crush.Right, c.expected.Right);
    }
}

// Unlike ApplyOnline, RestorePrediction also puts the car at the sent position and yaw.
// previousPosition gets the same point, so no movement from the old place remains between the two,
// and the old wall contact is cleared.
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
