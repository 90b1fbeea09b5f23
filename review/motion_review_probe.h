#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace engine {
class Font;
}

namespace KagiroRacing {

class HarnessGame;

// The profiling harness of "-review-motion": a 50-lap race driven through six scripted phases of 6 s,
// measuring every rendered frame; writes environment.txt, summary.txt and frames.csv, then quits.
class MotionReviewProbe : public engine::Component {
public:
    static constexpr int PhaseCount = 6;
    static constexpr int MaxSamples = 20000;
    static constexpr double WarmUp = 1.5;
    static constexpr double PhaseSeconds = 6.0;
    // Stopwatch ticks per second of SimulationTicks.
    static constexpr int64_t TicksPerSecond = 1000000000;
    // Exit code when a file of the review cannot be written.
    static constexpr int FileErrorExitCode = 1;

    struct Sample {
        int32_t phase = 0;
        int32_t gc = 0;
        int32_t walls = 0;
        double elapsed = 0.0;
        double frame = 0.0;
        double sim = 0.0;
        double alloc = 0.0;
        double batches = 0.0;
        double draws = 0.0;
        double main = 0.0;
        double speed = 0.0;
        double steer = 0.0;
        double x = 0.0;
        double z = 0.0;
    };

    // The player car's replayed controls.
    struct Controls {
        float throttle = 0.0f;
        float brake = 0.0f;
        float steering = 0.0f;
        bool reverseHeld = false;
    };

    MotionReviewProbe();
    ~MotionReviewProbe() override;

    HarnessGame* game = nullptr;

    // The command line holds "-review-motion".
    static bool Requested();
    // The running probe, or null.
    static MotionReviewProbe* Active();
    // Race-step ticks since the probe last sampled; added to by the game's race clock.
    static int64_t SimulationTicks;

    static const std::array<const char*, PhaseCount> PhaseNames;

    // The replayed input of the current phase at the time into it.
    Controls Input() const;
    static Controls Input(int phase, float t);
    static std::string Percentile(const std::vector<double>& values, double p);
    static std::string F(double value);
    // A frames.csv row of a sample.
    static std::string CsvRow(const Sample& sample);
    static const char* CsvHeader();
    // The output folder: the word after the switch, else "motion-review" in the data folder.
    static std::string OutputFolder(const std::vector<std::string>& arguments, const std::string& dataFolder);
    // Bytes allocated so far by this thread; -1 where the platform cannot tell.
    static int64_t Allocated();
    // Memory collections so far; -1 without a collecting memory manager.
    static int CollectionCount();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Ends the current phase with its summary and begins the next, or writes the table and quits.
    void NextPhase();
    // One rendered frame of a phase at the time into it, with the frame's real duration.
    void Measure(double t, float unscaledDt);
    void FontRebuilt(const engine::Font* font);

    std::vector<Sample> samples;
    int sampleCount = 0;
    std::vector<double> frameMs;
    std::vector<double> simMs;
    std::vector<double> allocations;
    std::string output;
    int phase = -1;
    int gc0 = 0;
    int fontRebuilds = 0;
    float began = 0.0f;
    int64_t priorAllocated = 0;

private:
    engine::Routine Script();
    void BeginPhase();
    void Fail(const std::string& text);
    std::string SummaryLine() const;
    int listener = -1;
};

}  // namespace KagiroRacing
