#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// Measures elapsed real time on the steady clock. Starts stopped at zero.
class Stopwatch {
public:
    static Stopwatch StartNew() {
        Stopwatch s;
        s.Start();
        return s;
    }

    // Starts or resumes; does nothing while running.
    void Start();
    // Pauses, keeping the elapsed time.
    void Stop();
    // Stops and clears the elapsed time.
    void Reset();
    // Clears the elapsed time and starts.
    void Restart();
    bool IsRunning() const { return running; }
    double ElapsedSeconds() const;
    int64_t ElapsedMilliseconds() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::duration Elapsed() const;

    Clock::duration accumulated{};
    Clock::time_point startedAt{};
    bool running = false;
};

}  // namespace engine
