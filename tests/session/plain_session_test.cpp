#include <gtest/gtest.h>

#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// What a listener hears of a whole race.
class RecordingListener : public SessionListener {
public:
    void CircuitLoaded(const TrackDefinition&) override { ++circuits; }
    void ReleasingCar(RaceCar&) override { ++released; }
    void RaceBegun() override { ++begun; }
    void LapCompleted(const RaceCar& car) override { laps.push_back(car.id); }
    void PlayerFinished(int rank) override { finishedRank = rank; }
    void Stepped(double) override { ++steps; }
    int circuits = 0;
    int released = 0;
    int begun = 0;
    std::vector<int> laps;
    int finishedRank = 0;
    int steps = 0;
};

TEST_F(PlainSessionTest, OneLapOfKagiroWithTheDemoCarReachesFinished) {
    LogRecorder log;
    RecordingListener listener;
    session->listener = &listener;
    session->demo = true;
    session->raceSeed = 7;
    session->setup.laps = 1;
    session->BeginRace();  // no gate in front of the race: it starts at once
    ASSERT_EQ(session->state, RaceState::Countdown);
    EXPECT_EQ(listener.circuits, 0);  // the circuit is already loaded
    EXPECT_EQ(listener.released, 8);  // the menu grid made way for the race grid
    EXPECT_EQ(listener.begun, 1);
    ASSERT_EQ(session->cars.size(), 8u);
    EXPECT_TRUE(session->cars[0]->automatic);

    for (int frame = 0; frame < 5 * 60 * 10 && session->state != RaceState::Finished; ++frame)
        session->AdvanceClock(0.1f);
    ASSERT_EQ(session->state, RaceState::Finished);

    EXPECT_TRUE(log.Has("ALL_PLAYERS_RESOLVED"));
    EXPECT_EQ(log.CountStartingWith("PODIUM_READY "), 1);
    EXPECT_EQ(log.CountStartingWith("LAP_COMPLETED player=1 1 / 1 at "), 1);
    EXPECT_EQ(listener.laps, std::vector<int>{0});
    const RaceCar& player = *session->cars[0];
    EXPECT_TRUE(player.Done());
    EXPECT_EQ(listener.finishedRank, player.finalRank);
    EXPECT_GT(listener.steps, 0);
    // Every finished car has its own rank, in race order.
    const std::vector<RaceCar*> order = session->Ranked();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->progress.finished) {
            EXPECT_EQ(order[i]->finalRank, static_cast<int>(i) + 1);
        }
    }
}

TEST_F(PlainSessionTest, ChangingTheCircuitReleasesTheCarsAndTellsTheListener) {
    RecordingListener listener;
    session->listener = &listener;
    ASSERT_EQ(session->cars.size(), 8u);
    ASSERT_TRUE(session->LoadTrack("monza"));
    EXPECT_EQ(listener.released, 8);
    EXPECT_EQ(listener.circuits, 1);
    EXPECT_TRUE(session->cars.empty());
    // The same circuit again keeps it.
    EXPECT_TRUE(session->LoadTrack("monza"));
    EXPECT_EQ(listener.circuits, 1);
}

}  // namespace
}  // namespace KagiroRacing::Testing
