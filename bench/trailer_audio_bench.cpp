// The trailer's offline sound track: one video frame of mixing (1600 stereo sample frames from three
// engines, an impact, the scrape and the service noise), and the whole 30 s film mixed and encoded.
#include <benchmark/benchmark.h>

#include "review/trailer_audio.h"

namespace {

using KagiroRacing::TrailerAudio;

TrailerAudio::Scene Busy() {
    TrailerAudio::Scene scene;
    for (int i = 0; i < 3; ++i) {
        TrailerAudio::CarVoice car;
        car.position = engine::Vector3(2.0f * i, 0.0f, 8.0f + 6.0f * i);
        car.groundSpeed = 60.0f;
        car.rpm = 10500.0f;
        car.load = 0.9f;
        scene.cars.push_back(car);
    }
    scene.scrapeGain = 0.7f;
    scene.scrapePitch = 1.1f;
    scene.servicing = true;
    scene.serviceDuration = 2.5f;
    scene.serviceRemaining = 1.25f;
    return scene;
}

void OneVideoFrame(benchmark::State& state) {
    TrailerAudio mix;
    if (mix.Failed()) {
        state.SkipWithError("the trailer's sounds are missing");
        return;
    }
    const TrailerAudio::Scene scene = Busy();
    int frames = 0;
    for (auto _ : state) {
        if (frames++ % 900 == 0) {
            mix.output.clear();
            mix.Impact({2, 120.0f});
        }
        mix.Frame(scene, engine::Vector3::Zero(), engine::Vector3::Right(), false, 1.0f);
    }
    // The share of the video frame's own 1/30 s that mixing it takes, in percent.
    state.counters["frame_share_percent"] =
        benchmark::Counter(1.0 / (30.0 * 100.0), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(OneVideoFrame);

void WholeFilm(benchmark::State& state) {
    const TrailerAudio::Scene scene = Busy();
    for (auto _ : state) {
        TrailerAudio mix;
        for (int f = 0; f < 900; ++f) mix.Frame(scene, engine::Vector3::Zero(), engine::Vector3::Right(), false, 1.0f);
        benchmark::DoNotOptimize(mix.Encode());
    }
}
BENCHMARK(WholeFilm)->Unit(benchmark::kMillisecond);

}  // namespace
