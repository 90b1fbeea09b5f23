/*
 * Keeps one process-wide set of frame clocks and timing settings in a function static. BeginFrame
 * turns the measured delta into an unscaled and a scaled one and adds them to the running totals,
 * which the getters return unchanged until the next frame. The real-time clock is separate: it
 * reads the steady clock, or a counter that BeginFrame advances while stepping is on. Nothing here
 * locks, so callers on several threads must synchronise themselves.
 */
#include "engine/core/time.h"

#include <algorithm>
#include <chrono>

namespace engine {
namespace {

struct TimeState {
    float delta = 0;
    float unscaledDelta = 0;
    double gameTime = 0;
    double unscaledTime = 0;
    int64_t frameCount = 0;
    float timeScale = 1;
    float fixedDelta = 0.02f;
    float maximumDelta = 1.0f / 3.0f;
    int targetFrameRate = -1;
    int vsyncCount = 0;
    float captureDelta = 0;
};

TimeState& S() {
    static TimeState state;
    return state;
}

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

double WallSinceStartup() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

// Outside TimeState: Reset leaves it as a test set it.
struct SteppedRealtime {
    bool on = false;
    double seconds = 0;
};

SteppedRealtime& Stepped() {
    static SteppedRealtime stepped;
    return stepped;
}

}  // namespace

float Time::DeltaTime() {
    return S().delta;
}
float Time::UnscaledDeltaTime() {
    return S().unscaledDelta;
}
double Time::GameTime() {
    return S().gameTime;
}
double Time::UnscaledTime() {
    return S().unscaledTime;
}
double Time::RealtimeSinceStartup() {
    return Stepped().on ? Stepped().seconds : WallSinceStartup();
}
void Time::SetRealtimeFollowsFrames(bool on) {
    SteppedRealtime& stepped = Stepped();
    // Seeded only when going from off to on, so a repeated call with true does not pull the
    // counter back to wall time.
    if (on && !stepped.on) stepped.seconds = WallSinceStartup();
    stepped.on = on;
}
int64_t Time::FrameCount() {
    return S().frameCount;
}
float Time::TimeScale() {
    return S().timeScale;
}
void Time::SetTimeScale(float scale) {
    // A negative scale becomes 0, which stops game time while unscaled time runs on.
    S().timeScale = std::max(0.0f, scale);
}
float Time::FixedDeltaTime() {
    return S().fixedDelta;
}
void Time::SetFixedDeltaTime(float dt) {
    if (dt > 0) S().fixedDelta = dt;
}
float Time::MaximumDeltaTime() {
    return S().maximumDelta;
}
void Time::SetMaximumDeltaTime(float dt) {
    if (dt > 0) S().maximumDelta = dt;
}
int Time::TargetFrameRate() {
    return S().targetFrameRate;
}
void Time::SetTargetFrameRate(int fps) {
    S().targetFrameRate = fps;
}
int Time::VSyncCount() {
    return S().vsyncCount;
}
void Time::SetVSyncCount(int count) {
    S().vsyncCount = std::clamp(count, 0, 4);
}

float Time::CaptureDeltaTime() {
    return S().captureDelta;
}
void Time::SetCaptureDeltaTime(float seconds) {
    S().captureDelta = seconds > 0 ? seconds : 0.0f;
}

void Time::BeginFrame(float unscaledDelta) {
    TimeState& s = S();
    // Replaces the measured delta before any clock uses it, so all of them advance by the same
    // step.
    if (s.captureDelta > 0) unscaledDelta = s.captureDelta;
    unscaledDelta = std::max(0.0f, unscaledDelta);
    s.unscaledDelta = unscaledDelta;
    // The cap comes before the scale: with the default cap of 1/3, a 2 s stall at scale 2 adds
    // about 0.667 s of game time, while unscaledTime gains the full 2 s.
    s.delta = std::min(unscaledDelta, s.maximumDelta) * s.timeScale;
    s.gameTime += s.delta;
    s.unscaledTime += unscaledDelta;
    if (Stepped().on) Stepped().seconds += unscaledDelta;
    ++s.frameCount;
}

void Time::Reset() {
    S() = TimeState{};
}

}  // namespace engine
