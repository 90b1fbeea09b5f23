#pragma once

#include <cstdint>

namespace engine {

// Process-wide frame clock. Advanced once per frame by the scene.
class Time {
public:
    static float DeltaTime();          // scaled, capped at MaximumDeltaTime
    static float UnscaledDeltaTime();  // real seconds of the last frame
    static double GameTime();          // sum of scaled deltas
    static float TimeSeconds() { return static_cast<float>(GameTime()); }
    static double UnscaledTime();          // sum of unscaled deltas
    static double RealtimeSinceStartup();  // wall clock since process start
    static int64_t FrameCount();
    static float TimeScale();
    static void SetTimeScale(float scale);
    static float FixedDeltaTime();
    static void SetFixedDeltaTime(float dt);
    static float MaximumDeltaTime();
    static void SetMaximumDeltaTime(float dt);
    static int TargetFrameRate();  // <= 0: uncapped
    static void SetTargetFrameRate(int fps);
    static int VSyncCount();
    static void SetVSyncCount(int count);
    // Above 0, every frame advances the game and unscaled clocks by exactly this many seconds whatever
    // the wall clock says (frame-by-frame captures); 0 follows the wall clock again.
    static float CaptureDeltaTime();
    static void SetCaptureDeltaTime(float seconds);

    // Tests: while on, the real-time clock stands still between frames and each frame moves it on by
    // that frame's unscaled delta, from where the wall clock stood when it was switched on. Reset keeps it.
    static void SetRealtimeFollowsFrames(bool on);

    // Driven by the scene: starts a new frame with the given real delta.
    static void BeginFrame(float unscaledDelta);
    // Back to the start-up state (tests).
    static void Reset();
};

}  // namespace engine
