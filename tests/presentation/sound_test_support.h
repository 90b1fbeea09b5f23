/*
 * Gives sound tests a session they control through plain fields, and a way to measure the pitch of
 * the samples produced. A test sets the fields, lets the sound code read them through the
 * SoundSession interface, and can pass a mono signal to DominantFrequency.
 */
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "presentation/engine_telemetry.h"
#include "presentation/sound_session.h"
#include "race/race_car.h"

namespace KagiroRacing::Testing {

// The session as the sounds see it, with every value set by the test.
class FakeSoundSession : public SoundSession {
public:
    std::vector<RaceCar*> cars;
    // Keyed by the car's address. A car without an entry gets null from Engine, and adding entries
    // leaves earlier pointers valid.
    std::map<const RaceCar*, EngineTelemetry> engines;
    RaceState state = RaceState::Racing;
    bool muted = false;
    int players = 1;
    float raceTime = 0.0f;
    int viewModes[2] = {0, 0};
    bool verification = false;

    bool Muted() const override { return muted; }
    void SetMuted(bool value) override { muted = value; }
    bool Paused() const override { return state == RaceState::Paused; }
    RaceState State() const override { return state; }
    void SetPaused(bool paused) override {
        // A repeated call changes nothing, so pausing twice cannot store Paused as the state to
        // return to.
        if (paused == (state == RaceState::Paused)) return;
        if (paused) beforePause = state;
        state = paused ? RaceState::Paused : beforePause;
    }
    RaceState beforePause = RaceState::Racing;
    std::vector<RaceCar*> CarList() const override { return cars; }
    int PlayerCount() const override { return players; }
    int RacePlayers() const override { return players; }
    float RaceTime() const override { return raceTime; }
    // Player numbers above 0 share the second slot, so the index stays inside the array.
    int ViewMode(int player) const override { return viewModes[player > 0 ? 1 : 0]; }
    // With one player, only ids below 1 are human.
    bool IsHuman(const RaceCar& car) const override { return car.id < players; }
    bool VerificationMode() const override { return verification; }
    const EngineTelemetry* Engine(const RaceCar& car) const override {
        auto it = engines.find(&car);
        return it == engines.end() ? nullptr : &it->second;
    }
};

// The strongest frequency between lowHz and highHz (in steps of stepHz) of a mono signal.
inline double DominantFrequency(std::span<const float> signal, int rate, double lowHz, double highHz,
                                double stepHz = 1.0) {
    double best = lowHz;
    // Below any real power, so silence or an empty signal returns lowHz. On a tie the lower
    // frequency stays.
    double bestPower = -1.0;
    const double twoPi = 6.283185307179586;
    for (double f = lowHz; f <= highHz; f += stepHz) {
        // Goertzel at f.
        const double w = twoPi * f / rate;
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (float x : signal) {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude at f, which is enough for ranking and needs no square root.
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace KagiroRacing::Testing
