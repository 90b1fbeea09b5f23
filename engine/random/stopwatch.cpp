/*
 * Measures elapsed time over several runs: finished runs are summed in accumulated, and the
 * current one is added on reading, so reading does not stop it.
 */
#include "engine/random/stopwatch.h"

namespace engine {

void Stopwatch::Start() {
    // A repeated Start must not move startedAt, or the time already run would be lost.
    if (running) return;
    startedAt = Clock::now();
    running = true;
}

void Stopwatch::Stop() {
    if (!running) return;
    accumulated += Clock::now() - startedAt;
    running = false;
}

// Leaves the watch stopped, unlike Restart.
void Stopwatch::Reset() {
    accumulated = {};
    running = false;
}

void Stopwatch::Restart() {
    accumulated = {};
    startedAt = Clock::now();
    running = true;
}

Stopwatch::Clock::duration Stopwatch::Elapsed() const {
    return running ? accumulated + (Clock::now() - startedAt) : accumulated;
}

double Stopwatch::ElapsedSeconds() const {
    return std::chrono::duration<double>(Elapsed()).count();
}

int64_t Stopwatch::ElapsedMilliseconds() const {
    // Drops the fraction: 1.9 ms reads as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed()).count();
}

}  // namespace engine
