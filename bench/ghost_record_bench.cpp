// A five-lap ghost of about 10,000 poses saved to and loaded from the persistent store (goal: each
// under 50 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "engine/core/app.h"
#include "engine/store/key_value_store.h"
#include "services/personal_ghost.h"

namespace {

using KagiroRacing::GhostLap;
using KagiroRacing::GhostPose;
using KagiroRacing::PersonalGhost;

// Builds 10001 poses spaced 0.05 s apart on a circle of radius 900. Dividing by count - 1 puts the
// last pose exactly at the lap's duration: i = 2000 gives 100 s and i = 10000 gives 500 s.
GhostLap FiveLapGhost() {
    GhostLap lap;
    lap.owner = "guest";
    lap.track = "monza";
    lap.duration = 500.0f;
    lap.recordSeconds = 500.0;
    lap.liveryName = "Ferrari";
    lap.bodyColor = "#C91525";
    lap.accentColor = "#FFDE18";
    const int count = 10001;
    for (int i = 0; i < count; ++i) {
        const float t = 500.0f * static_cast<float>(i) / static_cast<float>(count - 1);
        lap.poses.push_back(GhostPose{t, t * 0.7f, {900.0f * std::sin(t), 0.2f, 900.0f * std::cos(t)}});
    }
    return lap;
}

// Gives a benchmark its own store folder for as long as the object lives. The process id in the
// name keeps two runs at the same time apart.
class StoreFolder {
public:
    StoreFolder()
        : path(std::filesystem::temp_directory_path() / ("kagiro-ghost-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
        // The shared store is closed before the path changes, so that one opened on an earlier
        // folder is not carried over.
        engine::KeyValueStore::CloseShared();
        engine::App::SetPersistentDataPath(path);
    }
    ~StoreFolder() {
        // The store has to let go of its files before the folder is deleted.
        engine::KeyValueStore::CloseShared();
        std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

void BM_GhostSave(benchmark::State& state) {
    StoreFolder folder;
    const GhostLap lap = FiveLapGhost();
    const std::string key = PersonalGhost::Key("guest", "monza");
    // The key stays the same, so each save after the first replaces an existing ghost.
    for (auto _ : state) benchmark::DoNotOptimize(PersonalGhost::Save(key, lap));
}
BENCHMARK(BM_GhostSave)->Unit(benchmark::kMillisecond);

void BM_GhostLoad(benchmark::State& state) {
    StoreFolder folder;
    const std::string key = PersonalGhost::Key("guest", "monza");
    // The save happens once, outside the timing, with the same owner and track that Load is given
    // below.
    PersonalGhost::Save(key, FiveLapGhost());
    for (auto _ : state) {
        auto lap = PersonalGhost::Load(key, "guest", "monza");
        if (!lap) state.SkipWithError("the ghost did not load");
        benchmark::DoNotOptimize(lap);
    }
}
BENCHMARK(BM_GhostLoad)->Unit(benchmark::kMillisecond);

}  // namespace
