/*
 * Times building and releasing a circuit's scenery. The circuit and its CircuitWorld are loaded
 * once per benchmark and reused by each iteration, while the scene that receives the meshes is
 * made new each time. Counting the result happens with the clock paused, between the build and the
 * release.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

using namespace KagiroRacing;

// The whole world build of one circuit (terrain, road, pit road, baking, lighting), with its release;
// counters: triangles and draws (mesh objects) of the built scenery.
static void BM_TrackWorldBuild(benchmark::State& state, const char* id) {
    auto track = Circuit::Load(id);
    // Skipping here keeps the missing circuit from being dereferenced below.
    if (!track) {
        state.SkipWithError("missing centre line");
        return;
    }
    CircuitWorld world(*track);
    double triangles = 0, draws = 0;
    for (auto _ : state) {
        engine::Scene scene;
        engine::SceneObject* root = scene.CreateObject("scenery");
        TrackWorld(*track, world, *root).Build();
        state.PauseTiming();
        // Reset on each pass, so the counters describe the last build and not a sum over
        // iterations.
        triangles = draws = 0;
        for (auto* filter : root->GetComponentsInChildren<engine::MeshFilter>(true)) {
            // Three indices make a triangle, so 3000 indices count as 1000.
            triangles += static_cast<double>(filter->SharedMesh()->AllTriangles().size() / 3);
            ++draws;
        }
        state.ResumeTiming();
        // Runs with the clock on and while root still exists; the scene itself is destroyed right
        // after, at the end of the iteration.
        TrackWorld::Release(*root);
    }
    state.counters["triangles"] = triangles;
    state.counters["draws"] = draws;
    // Taken from the circuit world, which outlives the loop, unlike the scenes.
    state.counters["solids"] = static_cast<double>(world.solids.boxes.size());
}
BENCHMARK_CAPTURE(BM_TrackWorldBuild, kagiro, "kagiro")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackWorldBuild, silverstone, "silverstone")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackWorldBuild, monaco, "monaco")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackWorldBuild, monza, "monza")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackWorldBuild, spa, "spa")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackWorldBuild, interlagos, "interlagos")->Unit(benchmark::kMillisecond);
