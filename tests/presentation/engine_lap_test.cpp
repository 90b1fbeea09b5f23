// One lap of kagiro with the demo driver, its engine heard through the headless mixer and written to
// engine_lap.wav in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "ai/ai_field.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_codec.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "presentation/car_presenter.h"
#include "presentation/engine_sound.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "sound_test_support.h"

namespace KagiroRacing {
namespace {

using Testing::DominantFrequency;

constexpr int Rate = 48000;
// 48000 / 60 gives 800 samples, exactly one race frame of sound, so audio time and race time stay
// together.
constexpr int FrameSamples = Rate / 60;

// The plain session with a presenter for each car, heard as the game hears it.
class HeardSession : public SessionListener, public SoundSession {
public:
    explicit HeardSession(RaceSession& race) : race(race) {}

    // Indexing the map makes the car's presenter at its first event, so no separate step has to
    // register the cars.
    void CarReset(RaceCar& car) override { presenters[&car].Reset(car); }
    void CarRecovered(RaceCar& car) override { presenters[&car].Recover(car); }
    void CarStepping(RaceCar& car) override { presenters[&car].CaptureSteering(car); }
    void CarStepped(RaceCar& car, float dt) override { presenters[&car].Update(car, dt); }
    void ReleasingCar(RaceCar& car) override { presenters.erase(&car); }

    bool Muted() const override { return false; }
    void SetMuted(bool) override {}
    bool Paused() const override { return race.state == RaceState::Paused; }
    RaceState State() const override { return race.state; }
    void SetPaused(bool) override {}
    std::vector<RaceCar*> CarList() const override { return race.CarList(); }
    int PlayerCount() const override { return race.PlayerCount(); }
    int RacePlayers() const override { return race.RacePlayers(); }
    float RaceTime() const override { return race.raceTime; }
    int ViewMode(int) const override { return 0; }
    bool IsHuman(const RaceCar& car) const override { return race.IsHuman(car); }
    bool VerificationMode() const override { return false; }
    // The pointer goes into a map node, which stays in place while other cars are added and dies
    // when this car is released. Null means that no event has made a presenter for the car yet.
    const EngineTelemetry* Engine(const RaceCar& car) const override {
        auto it = presenters.find(&car);
        return it == presenters.end() ? nullptr : &it->second.engineState;
    }

    // Held by reference, so the race has to outlive this object; the test declares the race first
    // and so destroys it last.
    RaceSession& race;
    std::map<const RaceCar*, CarPresenter> presenters;
};

TEST(EngineLap, ALapOfKagiroSoundsAtTheFiringRateOfTheEngineModel) {
    const auto data = std::filesystem::temp_directory_path() / "kagiro-presentation-tests";
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data.string()});
    engine::Log::SetQuiet(true);
    engine::Time::Reset();
    engine::Audio::SetMuted(false);
    engine::Audio::InitHeadless(Rate, 2);

    AIField drivers;
    RaceSession race(drivers);
    HeardSession heard(race);
    // The presenters are filled by these callbacks alone, so the listener is attached before the
    // track and the grid are made.
    race.Attach(&heard, race.Harness());
    ASSERT_TRUE(race.LoadTrack("kagiro"));
    race.BuildGrid();
    race.SetDemo(true);
    race.SetRaceSeed(7);
    race.setup.laps = 1;
    race.BeginRace();

    auto scene = std::make_unique<engine::Scene>();
    EngineSound* sound = scene->CreateObject("Player 1 engine")->AddComponent<EngineSound>();
    sound->game = &heard;
    sound->playerIndex = 0;

    // Frame by frame: the race clock, the engine targets, then a frame of audio.
    std::vector<float> mono;
    std::vector<float> rpms;
    std::vector<float> gains;
    // The cap is 12000 frames, or 200 seconds of race time, so a driver that never finishes cannot
    // hang the test.
    for (int frame = 0; frame < 60 * 200 && race.state != RaceState::Finished; ++frame) {
        race.AdvanceClock(1.0f / 60.0f);
        scene->Step(1.0f / 60.0f);
        const std::vector<float> out = engine::Audio::Render(FrameSamples);
        // The output is interleaved stereo and the left channel is kept. Each frame adds 800
        // samples here and one entry to rpms and gains, so entry n belongs to the samples from n *
        // 800 on.
        for (int i = 0; i < FrameSamples; ++i) mono.push_back(out[static_cast<size_t>(i) * 2]);
        rpms.push_back(sound->targetRpm.load());
        gains.push_back(sound->targetGain.load());
        // Leaving after the pushes keeps the three lists in step for the last frame too.
        if (race.cars[0]->progress.finished) break;
    }
    // The engine component goes before the mixer that plays it is shut down.
    scene.reset();
    engine::Audio::Shutdown();
    engine::Log::SetQuiet(false);
    // A lap cut off by the frame cap fails here, before a recording is written.
    ASSERT_TRUE(race.cars[0]->progress.finished);
    ASSERT_TRUE(engine::AudioCodec::WriteWav16(KAGIRO_LAP_WAV, mono, 1, Rate));

    const float lowest = *std::min_element(rpms.begin(), rpms.end());
    const float highest = *std::max_element(rpms.begin(), rpms.end());
    EXPECT_LT(lowest, 6000.0f);
    EXPECT_GT(highest, 11000.0f);

    // Every steady quarter second while the engine is heard: the strongest tone is rpm / 20 Hz.
    constexpr int Window = 15;  // frames
    int checked = 0;
    for (size_t start = 0; start + Window <= rpms.size(); start += Window) {
        const auto first = rpms.begin() + static_cast<long>(start);
        const float low = *std::min_element(first, first + Window);
        const float high = *std::max_element(first, first + Window);
        const bool heardAll = std::all_of(gains.begin() + static_cast<long>(start),
                                          gains.begin() + static_cast<long>(start + Window),
                                          [](float g) { return g > 0.0f; });
        // A window counts when no frame of it is silent and the revs vary by at most 1%; in a
        // shift or hard acceleration there is no single tone to find.
        if (!heardAll || high > low * 1.01f) continue;
        const std::span<const float> window(mono.data() + start * FrameSamples, Window * FrameSamples);
        // The mean of low and high divided by 20: 8000 and 8040 rpm give 16040 / 40 = 401 Hz.
        const double firing = (low + high) / 40.0;
        const double found = DominantFrequency(window, Rate, 150.0, 700.0, 2.0);
        EXPECT_NEAR(found, firing, 0.04 * firing) << "at " << start / 60.0 << " s, " << low << " rpm";
        ++checked;
    }
    // Without this the test would pass when the filter above skipped all the windows. Twenty
    // windows are five seconds of steady running.
    EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace KagiroRacing
