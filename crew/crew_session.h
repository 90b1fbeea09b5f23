#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "race/race_car.h"
#include "race/race_state.h"

namespace KagiroRacing {

class Circuit;

// What the pit crew reads of an online race: whether it mirrors a host and the host's crew clock.
class CrewOnlineView {
public:
    virtual ~CrewOnlineView() = default;
    virtual bool Active() const = 0;
    virtual bool IsHost() const = 0;
    // The delayed render clock of the remote crew, in the host's race time.
    virtual double CrewRenderTime() const = 0;
};

// What the pit crew reads of the session.
class CrewSession {
public:
    virtual ~CrewSession() = default;
    virtual RaceState State() const = 0;
    // The cars in grid order.
    virtual std::vector<RaceCar*> CarList() const = 0;
    // The loaded circuit; null before the first load.
    virtual const Circuit* LoadedCircuit() const { return nullptr; }
    // Raised at every circuit load and at every grid rebuild.
    virtual uint64_t CircuitGeneration() const { return 0; }
    virtual uint64_t GridGeneration() const { return 0; }
    virtual bool Muted() const { return false; }
    // The first RacePlayers cars are the human ones.
    virtual int RacePlayers() const { return 1; }
    // Where a car was drawn this frame; the simulated pose without drawing.
    virtual void DrawnPose(const RaceCar& car, engine::Vector3& position,
                           engine::Quaternion& rotation) const {
        position = car.position;
        rotation = car.BodyRotation();
    }
    // Positions of the active player cameras.
    virtual std::vector<engine::Vector3> CameraPositions() const { return {}; }
    // The engine's frame clock, seconds.
    virtual float FrameClock() const { return 0.0f; }
    // The tyre-change pose of a car's wheels (drawing only).
    virtual void WheelPitPose(RaceCar& car, bool changing, float progress, int lostWheels) {
        (void)car;
        (void)changing;
        (void)progress;
        (void)lostWheels;
    }
    // The online race, when one may run.
    virtual const CrewOnlineView* CrewOnline() const { return nullptr; }
};

// The crew's scream: one 2D source and the "CrewScream" clip.
class CrewVoice {
public:
    virtual ~CrewVoice() = default;
    // Plays the clip once on top of anything playing; false when the clip is missing.
    virtual bool Cry(float volume, float pitch) = 0;
    virtual void SetMuted(bool muted) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual bool Playing() const = 0;
};

}  // namespace KagiroRacing
