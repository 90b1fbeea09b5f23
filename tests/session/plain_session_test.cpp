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
    session->Attach(&listener, session->Harness());
    session->SetDemo(true);
    session->SetRaceSeed(7);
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
    session->Attach(&listener, session->Harness());
    ASSERT_EQ(session->cars.size(), 8u);
    ASSERT_TRUE(session->LoadTrack("monza"));
    EXPECT_EQ(listener.released, 8);
    EXPECT_EQ(listener.circuits, 1);
    EXPECT_TRUE(session->cars.empty());
    // The same circuit again keeps it.
    EXPECT_TRUE(session->LoadTrack("monza"));
    EXPECT_EQ(listener.circuits, 1);
}

// A harness's script as a step's inputs: full throttle for every car, and what the step asked of it.
class ScriptedInputs : public StepInputs {
public:
    CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>&, float) override {
        sources.push_back(source);
        read.push_back(car.id);
        return CarInput::Direct(1.0f, 0.0f, 0.0f, false);
    }
    void SimulateContacts(float) override { ++contacts; }
    void CarStepped(RaceCar& car) override { stepped.push_back(car.id); }
    std::vector<InputSource> sources;
    std::vector<int> read;
    std::vector<int> stepped;
    int contacts = 0;
};

TEST_F(PlainSessionTest, AHarnessSceneStepsEveryCarByItsScriptAndKeepsTheRaceClock) {
    RecordingListener listener;
    session->Attach(&listener, session->Harness());
    session->SetRaceSeed(7);
    session->BeginRace();
    session->StartRacing();
    session->SetRaceTime(12.5f);
    ASSERT_EQ(session->cars.size(), 8u);

    ScriptedInputs inputs;
    StepPlan plan;
    plan.authority = StepAuthority::Harness;
    plan.sources.fill(InputSource::Script);
    plan.inputs = &inputs;
    session->Step(plan, RaceSession::StepSeconds);

    const std::vector<int> grid{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(inputs.read, grid);
    EXPECT_EQ(inputs.stepped, grid);
    EXPECT_EQ(inputs.sources, std::vector<InputSource>(8, InputSource::Script));
    EXPECT_EQ(inputs.contacts, 1);
    for (const auto& car : session->cars) {
        EXPECT_EQ(car->throttle, 1.0f) << car->id;
        EXPECT_GT(car->speed, 0.0f) << car->id;
    }
    // The harness keeps the clocks and the race: no clock moved, no finish rule or step listener ran.
    EXPECT_EQ(session->raceTime, 12.5f);
    EXPECT_EQ(session->preciseTime, 0.0);
    EXPECT_EQ(session->state, RaceState::Racing);
    EXPECT_EQ(listener.steps, 0);
}

}  // namespace
}  // namespace KagiroRacing::Testing
