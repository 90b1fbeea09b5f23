#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_pilot.h"
#include "crew/pit_crew.h"
#include "engine/core/log.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/race/car_fixture.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing::Testing {

// The session as the crew reads it, every value set by the test.
class FakeCrewSession : public CrewSession {
public:
    RaceState state = RaceState::Racing;
    std::vector<RaceCar*> cars;
    const Circuit* track = nullptr;
    uint64_t circuitGeneration = 1;
    uint64_t gridGeneration = 1;
    bool muted = false;
    int players = 1;
    std::vector<engine::Vector3> cameras;
    const CrewOnlineView* online = nullptr;

    RaceState State() const override { return state; }
    std::vector<RaceCar*> CarList() const override { return cars; }
    const Circuit* LoadedCircuit() const override { return track; }
    uint64_t CircuitGeneration() const override { return circuitGeneration; }
    uint64_t GridGeneration() const override { return gridGeneration; }
    bool Muted() const override { return muted; }
    int RacePlayers() const override { return players; }
    std::vector<engine::Vector3> CameraPositions() const override { return cameras; }
    const CrewOnlineView* CrewOnline() const override { return online; }
};

// The scream as the crew plays it.
class FakeVoice : public CrewVoice {
public:
    bool clip = true;
    bool muted = false;
    std::vector<std::pair<float, float>> cries;  // volume, pitch
    bool Cry(float volume, float pitch) override {
        cries.emplace_back(volume, pitch);
        return clip;
    }
    void SetMuted(bool value) override { muted = value; }
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    bool Playing() const override { return false; }
};

class FakeOnline : public CrewOnlineView {
public:
    bool active = true;
    bool host = false;
    double time = 0.0;
    bool Active() const override { return active; }
    bool IsHost() const override { return host; }
    double CrewRenderTime() const override { return time; }
};

// Log lines written while the watcher lives.
class LogWatch {
public:
    LogWatch() {
        id = engine::Log::AddListener([this](engine::LogLevel level, std::string_view line) {
            lines.emplace_back(line);
            if (level == engine::LogLevel::Warning) warnings++;
        });
    }
    ~LogWatch() { engine::Log::RemoveListener(id); }
    int Count(std::string_view prefix) const {
        int n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
    int warnings = 0;

private:
    int id = 0;
};

// A crew on the stadium circuit (normal pits, boxes on the start straight along +z, pit lane to +x)
// with cars the test adds.
class CrewWorld {
public:
    static constexpr float Dt = 1.0f / 60.0f;

    explicit CrewWorld(const std::string& id = "kagiro") : circuit(StadiumCircuit(id)), race(*circuit) {
        session.track = circuit.get();
        crew.game = &session;
        crew.voice = &voice;
    }

    const PitLane& Pit() const { return circuit->Pit(); }

    // A car of a team standing at a track position.
    RaceCar& AddCar(int team, float distance, float lateral, float speed = 0.0f) {
        owned.push_back(std::make_unique<RaceCar>(race, static_cast<int>(owned.size()), team));
        RaceCar& car = *owned.back();
        AIPilot::Attach(car);
        car.automatic = false;
        Place(car, distance, lateral, speed);
        car.previousPosition = car.position;
        session.cars.push_back(&car);
        return car;
    }
    // A car standing in its team's box.
    RaceCar& AddBoxedCar(int team) {
        RaceCar& car = AddCar(team, Pit().BoxDistance(team), Pit().BoxLateral());
        car.inPitLane = true;
        return car;
    }
    PitCrew::Member& Member(int team, int role) {
        return *crew.members[static_cast<size_t>(team) * 6 + role];
    }

    std::unique_ptr<Circuit> circuit;
    RaceContext race;
    std::vector<std::unique_ptr<RaceCar>> owned;
    FakeCrewSession session;
    FakeVoice voice;
    PitCrew crew;
};

// One race step of the crew's walks, then one drawn frame.
inline void CrewFrame(PitCrew& crew, float dt) {
    crew.StepWalks(dt);
    crew.RenderCrew(dt);
}

inline float Horizontal(engine::Vector3 a, engine::Vector3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace KagiroRacing::Testing
