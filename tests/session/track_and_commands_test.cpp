/*
 * Exercises a started session from outside: changing circuits, drawing the minimap, and the pit
 * and ERS commands. The command tests begin a prepared race, force the state with PutState and
 * then set car fields by hand, so that one condition at a time decides whether a command is
 * accepted. The circuit test compares raw pointers to tell a kept object from a rebuilt one.
 */
#include <gtest/gtest.h>

#include "engine/render/texture2d.h"
#include "track/pit_lane.h"
#include "track/track_catalog.h"
#include "race/race_context.h"
#include "session_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

class TrackAndCommandsTest : public SessionTest {
protected:
    void SetUp() override { StartSession(); }
};

TEST_F(TrackAndCommandsTest, LoadingTheSameCircuitKeepsIt) {
    Circuit* loaded = game->session.track.get();
    engine::SceneObject* scenery = game->scenery;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(scenery->Name(), TrackCatalog::Get("kagiro").DisplayName + " · circuit scenery");
    RaceContext* context = game->session.context.get();
    EXPECT_TRUE(game->session.LoadTrack("kagiro"));
    EXPECT_EQ(game->session.track.get(), loaded);
    EXPECT_EQ(game->session.context.get(), context);
    EXPECT_EQ(game->scenery, scenery);
    EXPECT_TRUE(game->session.LoadTrack("monza"));
    EXPECT_NE(game->scenery, scenery);
    EXPECT_EQ(game->session.track->Definition().Id, "monza");
    ASSERT_NE(game->session.context, nullptr);
    // The context refers to the circuit itself, so the two must be replaced together.
    EXPECT_EQ(&game->session.context->circuit, game->session.track.get());
    // An unknown id is no failure: the call succeeds and loads kagiro instead.
    EXPECT_TRUE(game->session.LoadTrack("nowhere"));
    EXPECT_EQ(game->session.track->Definition().Id, "kagiro");
}

TEST_F(TrackAndCommandsTest, MinimapFillsItsDrawingAreaOnAnyShape) {
    // A flat line along z: the x extent is zero and must not divide by zero.
    std::vector<engine::Vector3> points;
    for (int i = 0; i < 400; ++i) points.emplace_back(0.0f, 0.0f, static_cast<float>(i) * 10.0f);
    // Cars are built on the context and the context refers to the circuit, so they are dropped in
    // that order before the circuit is replaced.
    game->session.cars.clear();
    game->session.context.reset();
    game->session.track = Circuit::FromPoints("kagiro", points);
    ASSERT_NE(game->session.track, nullptr);
    game->CreateMap();
    ASSERT_NE(game->minimap, nullptr);
    EXPECT_EQ(game->minimap->Width(), 512);
    EXPECT_EQ(game->minimap->Height(), 256);
    EXPECT_EQ(game->minimap->GetPixel32(0, 0).a, 0);
    // The corner is transparent, and both probes lie 10 pixels in from a side, since 512 - 10 =
    // 502. Together they show that the drawing spans the width.
    EXPECT_GT(game->minimap->GetPixel32(10, 10).a, 0);
    EXPECT_GT(game->minimap->GetPixel32(502, 10).a, 0);
    const engine::Vector2 start = game->Map(points.front());
    const engine::Vector2 end = game->Map(points.back());
    // Map returns fractions of the drawing area. The line's long z axis runs along the map's x,
    // from 0 at z = 0 to 1 at z = 3990, which leaves the zero extent to y.
    EXPECT_FLOAT_EQ(start.x, 0.0f);
    EXPECT_FLOAT_EQ(end.x, 1.0f);
    EXPECT_TRUE(std::isfinite(end.y));
}

TEST_F(TrackAndCommandsTest, PitCommandsNeedTheBoxTest) {
    game->session.BeginPreparedRace();
    RaceCar& car = *game->session.cars[0];
    EXPECT_FALSE(game->session.ConfirmTyre(0, TyreKind::Hard));  // not racing
    PutState(game->session, RaceState::Racing);
    EXPECT_FALSE(game->session.ConfirmTyre(0, TyreKind::Hard));  // not in the pit lane
    EXPECT_FALSE(game->session.ConfirmTyre(1, TyreKind::Hard));  // not a local player
    EXPECT_FALSE(game->session.RepairCar(0));
    EXPECT_FALSE(game->session.ConfirmPitService(0, TyreKind::Hard, true, false));
    car.inPitLane = true;
    const PitLane& pit = game->session.track->Pit();
    car.distance = pit.BoxDistance(car.teamId);
    // A box distance can be negative, so it is brought into the lap: -50 on a 4000 m circuit would
    // become 3950.
    if (car.distance < 0.0f) car.distance += game->session.track->Length();
    car.lateral = pit.BoxLateral();
    ASSERT_TRUE(pit.InBox(car.teamId, car.distance, car.lateral));
    // Speeds are in metres per second: 4 km/h is about 1.11 and is refused, while the 2 km/h used
    // below is about 0.56.
    car.speed = 4.0f / 3.6f;
    EXPECT_FALSE(game->session.ConfirmTyre(0, TyreKind::Hard));  // 4 km/h is not standing still
    car.speed = 2.0f / 3.6f;
    car.pit.Reopen(true, car.speed);
    // A second car with its pit stop reopened the same way supplies the expected answer, so the
    // test checks that the session passes on the result of Confirm without fixing what that is.
    RaceCar copy(*game->session.context, 7, 0);
    copy.pit.Reopen(true, car.speed);
    EXPECT_EQ(game->session.ConfirmTyre(0, TyreKind::Hard), copy.pit.Confirm(TyreKind::Hard));
}

TEST_F(TrackAndCommandsTest, ERSIsRefusedDuringACrewPenaltyAndOutsideRacing) {
    game->session.BeginPreparedRace();
    EXPECT_FALSE(game->session.ActivateERS(0));  // countdown
    PutState(game->session, RaceState::Racing);
    ERSController& ers = game->session.ers[0];
    // The controller is made ready by hand, so the refusal below comes from the crew penalty.
    ers.Enabled = true;
    ers.Available = true;
    ers.started = -1.0f;
    game->session.cars[0]->crewPenaltyRemaining = 3.0f;
    EXPECT_FALSE(game->session.ActivateERS(0));
    EXPECT_FALSE(ers.Active());
    game->session.cars[0]->crewPenaltyRemaining = 0.0f;
    // With the penalty gone the answer follows ERSEnabled, so the check holds whether or not ERS
    // is enabled at this point.
    EXPECT_EQ(game->session.ActivateERS(0), game->session.ERSEnabled());
    EXPECT_FALSE(game->session.ActivateERS(5));
}

}  // namespace
}  // namespace KagiroRacing::Testing
