/*
 * Drives StepField with two cars on a stadium-shaped circuit and checks in what order it works. A
 * recorder stands in for the step's inputs and turns its callbacks into strings, so a test can
 * compare the log as plain text and then look at the cars or the weather. Each test wraps the
 * recorder in a StepPlan, advances the StepClock and passes the same step length to StepField. The
 * clock moves first because the step stamps the weather with the clock's race time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_step.h"
#include "tests/race/car_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// Inputs that write down every call of the field step, in order.
class RecordingInputs : public StepInputs {
public:
    CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>&, float) override {
        calls.push_back("read " + std::to_string(car.id) + (source == InputSource::Script ? " script" : ""));
        // Full throttle is the fingerprint of a read: CarStepped adds " throttle" to its entry
        // when it finds 1.0 on the car, which proves the input was applied before that call.
        return CarInput::Direct(1.0f, 0.0f, 0.0f, false);
    }
    void Prepare(const std::vector<RaceCar*>& cars, float) override {
        calls.push_back("prepare " + std::to_string(cars.size()));
    }
    void PrepareTraffic(const std::vector<RaceCar*>&) override { calls.push_back("traffic"); }
    void SimulateContacts(float) override { calls.push_back("crew contacts"); }
    void CarStepping(RaceCar& car) override { calls.push_back("stepping " + std::to_string(car.id)); }
    void CarStepped(RaceCar& car) override {
        calls.push_back("stepped " + std::to_string(car.id) + (car.throttle == 1.0f ? " throttle" : ""));
    }
    bool LapCounted(RaceCar& car, int place, int before) override {
        calls.push_back("lap " + std::to_string(car.id) + " at " + std::to_string(place) + " from " +
                        std::to_string(before));
        return false;
    }
    std::vector<std::string> calls;
};

class FieldStep : public ::testing::Test {
protected:
    void SetUp() override {
        circuit = StadiumCircuit();
        race = std::make_unique<RaceContext>(*circuit);
        for (int id = 0; id < 2; ++id) {
            owned.push_back(std::make_unique<RaceCar>(*race, id, id));
            owned.back()->Reset(3, TyreKind::Medium, id);
            // The raw pointer stays valid when owned grows, because the vector moves the
            // unique_ptr and not the car.
            cars.push_back(owned.back().get());
        }
        // Far apart: no car-to-car contact.
        Place(*cars[0], 100.0f, 0.0f, 40.0f);
        Place(*cars[1], 400.0f, 0.0f, 40.0f);
    }

    // Members are destroyed in reverse order, so the cars go before the race they were built on,
    // and the race before its circuit.
    std::unique_ptr<Circuit> circuit;
    std::unique_ptr<RaceContext> race;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
};

TEST_F(FieldStep, EveryCarIsReadAndSteppedInListOrderBetweenTheCrewsTrafficAndContacts) {
    RecordingInputs inputs;
    StepPlan plan = StepPlan::Piloted(inputs);
    // Car 1 alone is switched to the script, so the " script" suffix must show up in its read and
    // be absent from car 0's.
    plan.sources[1] = InputSource::Script;
    StepClock clock;
    clock.Advance(1.0f / 60.0f);
    StepField(cars, *race, plan, 1.0f / 60.0f, clock);
    const std::vector<std::string> expected{"prepare 2", "traffic",   "stepping 0",       "read 0",
                                            "stepped 0 throttle",   "stepping 1", "read 1 script",
                                            "stepped 1 throttle",   "crew contacts"};
    // Comparing the whole log makes an extra, missing or swapped call fail. No lap entry is
    // expected, as both cars are far from the line.
    EXPECT_EQ(inputs.calls, expected);
    for (const RaceCar* car : cars) EXPECT_GT(car->speed, 40.0f) << car->id;
}

TEST_F(FieldStep, TheLapPassCountsDeferredLapsAfterTheContactsAndTellsTheInputs) {
    // Car 1 runs a lap and stands half a metre before the line at 60 m/s.
    Place(*cars[1], circuit->Length() - 0.5f, 0.0f, 60.0f);
    // Place leaves progress alone, so the lap is set up by hand: with gate 0, the line, as the
    // next gate, crossing it completes a lap. At 60 m/s one step covers about 1 m, enough for the
    // half metre left.
    cars[1]->progress.started = true;
    cars[1]->progress.nextGate = 0;
    cars[1]->progress.previous = cars[1]->distance;
    RecordingInputs inputs;
    StepClock clock;
    clock.Advance(1.0f / 60.0f);
    StepField(cars, *race, StepPlan::Piloted(inputs), 1.0f / 60.0f, clock);
    ASSERT_EQ(cars[1]->progress.laps, 1);
    EXPECT_EQ(inputs.calls.back(), "lap 1 at 1 from 0");
    EXPECT_EQ(inputs.calls[inputs.calls.size() - 2], "crew contacts");
    EXPECT_EQ(cars[0]->progress.laps, 0);

    // Counted at once in the cars' own steps, the pass is left out.
    Place(*cars[1], circuit->Length() - 0.5f, 0.0f, 60.0f);
    // The car is put back before the line without driving the other gates, so the line is made its
    // next gate again.
    cars[1]->progress.nextGate = 0;
    cars[1]->progress.previous = cars[1]->distance;
    inputs.calls.clear();
    StepPlan plan = StepPlan::Piloted(inputs);
    // The lap still counts, taking the total from 1 to 2, but LapCounted is not called and the log
    // ends with the contacts.
    plan.laps = CarLaps::AtOnce;
    clock.Advance(1.0f / 60.0f);
    StepField(cars, *race, plan, 1.0f / 60.0f, clock);
    EXPECT_EQ(cars[1]->progress.laps, 2);
    EXPECT_EQ(inputs.calls.back(), "crew contacts");
}

TEST_F(FieldStep, TheWeatherStepsOnlyWhenThePlanNamesTheRacesLaps) {
    RecordingInputs inputs;
    // Rain spans the whole progress range from 0 to 1, so whether it rains depends on the weather
    // being stepped and not on how far the cars are.
    race->weather.HasRain = true;
    race->weather.RainStartProgress = 0.0f;
    race->weather.RainEndProgress = 1.0f;
    StepClock clock;
    clock.Advance(1.0f / 60.0f);
    StepField(cars, *race, StepPlan::Piloted(inputs), 1.0f / 60.0f, clock);
    EXPECT_FALSE(race->weather.Raining) << "a plan without the race's laps leaves the weather to its caller";
    clock.Advance(1.0f / 60.0f);
    StepField(cars, *race, StepPlan::Piloted(inputs, 3), 1.0f / 60.0f, clock);
    EXPECT_TRUE(race->weather.Raining);
    EXPECT_EQ(race->weather.lastTime, clock.raceTime);
}

}  // namespace
}  // namespace KagiroRacing::Testing
