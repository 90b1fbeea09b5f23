#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "engine/core/component.h"
#include "race/race_state.h"
#include "race/start_sequence.h"

namespace KagiroRacing {

// The lamps of the circuit's start gantry, as the signal lights them.
class StartLamps {
public:
    virtual ~StartLamps() = default;
    // Shows count lamps lit from the left.
    virtual void SetLit(int count) = 0;
};

// What the start signal reads of the race session.
class StartSignalGame {
public:
    virtual ~StartSignalGame() = default;
    virtual RaceState State() const = 0;
    virtual float Countdown() const = 0;  // remaining countdown seconds
    virtual bool Muted() const = 0;
    // An online race is active and its room's state is "loading".
    virtual bool OnlineLoading() const = 0;
    // The circuit's gantry; null when the scenery has none.
    virtual StartLamps* StartLights() const = 0;
};

// The 2D source the start cues play through (volume 0.68, priority 10, no loop). The game gives the
// signal its source; without one the cues are silent.
class StartSignalAudio {
public:
    virtual ~StartSignalAudio() = default;
    // Replaces whatever is sounding. A missing clip plays nothing.
    virtual void Play(std::string_view clip) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void UnPause() = 0;
    virtual void SetMute(bool muted) = 0;
    virtual bool IsPlaying() const = 0;
    // The source's most recent output (channel 0), oldest first; zeros where it has none.
    virtual void RecentOutput(std::span<float> samples) const {
        for (float& s : samples) s = 0.0f;
    }
};

// Runs the start sequence once per frame (late pass): drives the gantry, plays "StartTick" at each
// red cue and "StartGo" at the go, and tells the HUD whether to show its start-light panel.
class StartSignal : public engine::Component {
public:
    StartSignal();
    ~StartSignal() override;

    const StartSignalGame* game = nullptr;
    StartSequence Sequence;
    int RedCues = 0;
    int GoCues = 0;

    void SetAudio(std::unique_ptr<StartSignalAudio> audio);
    StartSignalAudio* Audio() const { return source.get(); }

    void LateUpdate() override { Refresh(); }

    void ResetSequence();
    void Refresh();
    int LitCount() const { return Sequence.LitCount; }
    bool ShowLights() const;
    bool Loading() const;
    bool Playing() const;

private:
    static double Now();

    std::unique_ptr<StartSignalAudio> source;
    bool paused = false;
    double offUntil = 0.0;
};

}  // namespace KagiroRacing
