// Writes the AI pace tables: for each circuit one AI car alone, dry, performance 1, driven at a sweep
// of pace factors; the steady lap from the second lap on gives one row per pace.
//
//   ai_calibrate [output folder] [circuit id ...]
//
// The folder defaults to assets/ai of the source tree; without ids every catalog circuit is done.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_pilot.h"
#include "race/ai_tier.h"
#include "ai/time_pace_table.h"
#include "engine/io/json.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_step.h"
#include "track/track_catalog.h"
#include "race/tyre_kind.h"
#include "race/weather_system.h"
#include "world/breakable_barriers.h"

using namespace KagiroRacing;

namespace {

constexpr float Dt = 1.0f / 60.0f;
constexpr int Laps = 4;

// Mean of the laps from the second on, or a negative value when the car did not complete them.
float SteadyLap(const Circuit& circuit, float pace) {
    RaceContext race(circuit);
    RaceCar car(race, 1, -1);
    car.Reset(Laps, TyreKind::Soft, 0);
    car.automatic = true;
    car.aiPhysics = true;
    car.aiTier = AITier::Professional;
    car.aiPerformance = 1.0f;
    car.aiPace = pace;
    AIOf(car).aiPit.Disable();
    std::vector<RaceCar*> cars{&car};
    race.world.barriers.Destructible = true;
    race.world.barriers.Reset();
    // The race's field step with the car's pilot driving.
    PilotInputs pilots;
    StepClock clock;
    const double limit = 4000.0;
    while (!car.Done() && clock.preciseTime < limit) {
        clock.Advance(Dt);
        StepField(cars, race, StepPlan::Piloted(pilots, Laps), Dt, clock);
    }
    if (car.progress.laps < Laps) return -1.0f;
    double sum = 0.0;
    for (int j = 1; j < Laps; ++j) sum += car.progress.lapDurations[j];
    if (car.resets > 0) std::fprintf(stderr, "  pace %.3f: %d recoveries\n", pace, car.resets);
    return static_cast<float>(sum / (Laps - 1));
}

TimePaceTable Calibrate(Circuit& circuit) {
    std::vector<std::pair<float, float>> rows;  // seconds, pace
    for (int i = 0; i <= 20; ++i) {
        const float pace = 0.55f + 0.03f * static_cast<float>(i);
        const float seconds = SteadyLap(circuit, pace);
        std::printf("  pace %.3f -> %.3f s\n", pace, seconds);
        std::fflush(stdout);
        if (seconds > 0.0f) rows.emplace_back(seconds, pace);
    }
    std::sort(rows.begin(), rows.end());
    // Keep a strictly rising lap time with a strictly falling pace: where the car's own limits take
    // over, a higher pace no longer buys a faster lap.
    TimePaceTable table;
    for (const auto& [seconds, pace] : rows) {
        if (!table.seconds.empty() && (seconds <= table.seconds.back() + 0.01f || pace >= table.pace.back()))
            continue;
        table.seconds.push_back(std::round(seconds * 1000.0f) / 1000.0f);
        table.pace.push_back(pace);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::path(KAGIRO_SOURCE_ASSETS) / "ai";
    std::vector<std::string> ids;
    for (int i = 2; i < argc; ++i) ids.emplace_back(argv[i]);
    if (ids.empty()) {
        for (const auto& def : TrackCatalog::All()) ids.push_back(def.Id);
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int failures = 0;
    for (const auto& id : ids) {
        auto circuit = Circuit::Load(id);
        if (!circuit) {
            std::fprintf(stderr, "ai_calibrate: no centre line for %s\n", id.c_str());
            failures++;
            continue;
        }
        std::printf("%s\n", id.c_str());
        TimePaceTable table = Calibrate(*circuit);
        if (table.seconds.size() < 2) {
            std::fprintf(stderr, "ai_calibrate: %s gave fewer than two usable rows\n", id.c_str());
            failures++;
            continue;
        }
        const auto path = folder / ("ai_time_" + id + ".json");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << engine::Json::ToJson(table) << "\n";
        if (!out) {
            std::fprintf(stderr, "ai_calibrate: cannot write %s\n", path.string().c_str());
            failures++;
            continue;
        }
        std::printf("wrote %s (%zu rows)\n", path.string().c_str(), table.seconds.size());
    }
    return failures == 0 ? 0 : 1;
}
