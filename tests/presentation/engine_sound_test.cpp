/*
 * Checks the component that turns a player's car into engine sound, from the race state down to
 * the mixed samples. A scene step copies revs, load, speed, shift cut, view, gain and pan from a
 * fake session into atomic targets, and also sets up the synthesiser and the looping source.
 * FillBuffer then reads those targets and writes the panned samples, so the tests step the scene
 * once before they look at the sound. The mixer, the asset roots and the clip cache are shared by
 * the whole process, which is why each test sets up and tears down around them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_codec.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "presentation/engine_sound.h"
#include "race/race_context.h"
#include "sound_test_support.h"
#include "stadium.h"

namespace KagiroRacing {
namespace {

using Testing::FakeSoundSession;

constexpr int Rate = 48000;

class EngineSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Audio::SetMuted(false);
        engine::Audio::InitHeadless(Rate, 2);
        scene = std::make_unique<engine::Scene>();
        // The position in this list is the player slot: slot 0 hears the first car and slot 1 the
        // second. Their different revs show which car a component has read.
        session.cars = {&first, &second};
        EngineTelemetry& engine = session.engines[&first];
        engine.SetRpm(7300.0f);
        engine.SetLoad(0.6f);
        first.speed = -45.83333f;  // half of 330 km/h, backwards
        session.engines[&second].SetRpm(5100.0f);
    }
    void TearDown() override {
        // The scene goes first because its components still play through the mixer. The roots and
        // the cache are reset as well, so a folder set by one test cannot feed the next.
        scene.reset();
        engine::Audio::Shutdown();
        engine::Assets::SetRoots({});
        engine::AudioClip::ClearCache();
    }
    // The scene owns the component, so the returned pointer is good until TearDown resets the
    // scene. The synthesiser is not there until the first step.
    EngineSound* Make(int slot) {
        EngineSound* sound = scene->CreateObject("Player engine")->AddComponent<EngineSound>();
        sound->game = &session;
        sound->playerIndex = slot;
        return sound;
    }

    std::unique_ptr<engine::Scene> scene;
    // Declaration order matters from here on: the context refers to the circuit and both cars
    // refer to the context, so each must be built after what it uses and destroyed before it.
    std::unique_ptr<Circuit> circuit = Testing::Stadium();
    RaceContext context{*circuit};
    RaceCar first{context, 1, 1};
    RaceCar second{context, 2, 2};
    FakeSoundSession session;
};

TEST_F(EngineSoundTest, TheFrameCopiesTheCarIntoTheTargets) {
    EngineSound* sound = Make(0);
    session.engines[&first].shiftRemaining = 0.05f;
    session.viewModes[0] = 1;
    scene->Step(1.0f / 60.0f);
    EXPECT_EQ(sound->targetRpm.load(), 7300.0f);
    EXPECT_EQ(sound->targetLoad.load(), 0.6f);
    // The size of the speed counts and not its sign: 45.83333 m/s is 165 km/h, and 165 / 330 =
    // 0.5.
    EXPECT_NEAR(sound->targetSpeed.load(), 0.5f, 1e-6f);
    // While a shift is still running the cut drops to 0.45; with no time remaining it is back at
    // 1, as checked below.
    EXPECT_EQ(sound->targetCut.load(), 0.45f);
    EXPECT_EQ(sound->targetCabin.load(), 1.0f);
    EXPECT_EQ(sound->targetPan.load(), 0.0f);
    EXPECT_EQ(sound->targetGain.load(), 0.85f);
    // Beyond 330 km/h the speed fraction stays at 1; the chase view has no cabin.
    first.speed = 120.0f;
    session.viewModes[0] = 2;
    session.engines[&first].shiftRemaining = 0.0f;
    scene->Step(1.0f / 60.0f);
    // 120 m/s is 432 km/h, which would give 1.31 without the limit.
    EXPECT_EQ(sound->targetSpeed.load(), 1.0f);
    EXPECT_EQ(sound->targetCabin.load(), 0.0f);
    EXPECT_EQ(sound->targetCut.load(), 1.0f);
}

TEST_F(EngineSoundTest, GainAndPanFollowThePlayersAndTheRace) {
    struct GainCase {
        const char* name;
        int slot;
        int players;
        RaceState state;
        bool muted;
        bool retired;
        float gain;
        float pan;
    };
    const std::vector<GainCase> cases = {
        {"one player racing", 0, 1, RaceState::Racing, false, false, 0.85f, 0.0f},
        {"one player finishing", 0, 1, RaceState::Finishing, false, false, 0.85f, 0.0f},
        {"player 1 of two", 0, 2, RaceState::Racing, false, false, 0.58f, -0.7f},
        {"player 2 of two", 1, 2, RaceState::Racing, false, false, 0.58f, 0.7f},
        {"slot 2 with one player stays silent", 1, 1, RaceState::Racing, false, false, 0.0f, 0.0f},
        {"muted", 0, 1, RaceState::Racing, true, false, 0.0f, 0.0f},
        {"retired", 0, 1, RaceState::Racing, false, true, 0.0f, 0.0f},
        {"menu", 0, 1, RaceState::Menu, false, false, 0.0f, 0.0f},
        {"countdown", 0, 1, RaceState::Countdown, false, false, 0.0f, 0.0f},
        {"paused", 0, 2, RaceState::Paused, false, false, 0.0f, -0.7f},
        {"after the finish", 0, 1, RaceState::Finished, false, false, 0.0f, 0.0f},
    };
    // The same two components run through the whole table, so each row sets all the state it
    // depends on and nothing carries over from the row before.
    EngineSound* sounds[2] = {Make(0), Make(1)};
    for (const GainCase& c : cases) {
        session.players = c.players;
        session.state = c.state;
        session.muted = c.muted;
        first.retired = second.retired = c.retired;
        scene->Step(1.0f / 60.0f);
        EXPECT_EQ(sounds[c.slot]->targetGain.load(), c.gain) << c.name;
        // Pan depends on the slot and the number of players, not on the gain: the paused row is
        // silent but still panned to -0.7.
        EXPECT_EQ(sounds[c.slot]->targetPan.load(), c.pan) << c.name;
    }
    EXPECT_TRUE(EngineSound::EngineAudible(static_cast<int>(RaceState::Racing)));
    EXPECT_FALSE(EngineSound::EngineAudible(static_cast<int>(RaceState::Paused)));
}

TEST_F(EngineSoundTest, WithoutItsCarTheTargetsKeepTheirValues) {
    EngineSound* sound = Make(1);
    scene->Step(1.0f / 60.0f);
    ASSERT_EQ(sound->targetRpm.load(), 5100.0f);
    // Slot 1 now has no car. The first car gets 11000 rpm so that falling back to it would show up
    // in the target.
    session.cars = {&first};
    session.engines[&first].SetRpm(11000.0f);
    scene->Step(1.0f / 60.0f);
    EXPECT_EQ(sound->targetRpm.load(), 5100.0f);
    sound->game = nullptr;
    scene->Step(1.0f / 60.0f);
    EXPECT_EQ(sound->targetRpm.load(), 5100.0f);
}

TEST_F(EngineSoundTest, TheBufferCarriesOneSamplePerFramePannedOverTheChannels) {
    EngineSound* sound = Make(0);
    scene->Step(1.0f / 60.0f);
    ASSERT_TRUE(sound->synth);
    // The targets are overwritten by hand from here on. No scene step follows, since it would copy
    // the car's values over them.
    sound->targetGain = 0.8f;
    sound->targetLoad = 1.0f;
    // A twin synthesiser from the same recording gives the unpanned samples.
    EngineSynth twin(sound->synth->core, Rate, static_cast<int>(sound->synth->sourceRate));

    struct PanCase {
        int channels;
        float pan;
        float left, right;
    };
    // The side away from the pan loses its share: at -0.7 the right channel gets 1 - 0.7 = 0.3 and
    // the left stays at 1. Mono ignores the pan.
    for (const PanCase& c : {PanCase{1, -0.7f, 1.0f, 1.0f}, PanCase{2, 0.0f, 1.0f, 1.0f},
                             PanCase{2, -0.7f, 1.0f, 0.3f}, PanCase{2, 0.7f, 0.3f, 1.0f},
                             PanCase{4, 0.7f, 0.3f, 1.0f}}) {
        sound->targetPan = c.pan;
        // Filled with 9 so that a sample FillBuffer leaves unwritten fails the comparison.
        std::vector<float> buffer(256 * static_cast<size_t>(c.channels), 9.0f);
        sound->FillBuffer(buffer, c.channels);
        for (size_t frame = 0; frame < 256; ++frame) {
            const float s = twin.Sample(sound->targetRpm.load(), 1.0f, sound->targetSpeed.load(), 0.8f,
                                        sound->targetCut.load(), sound->targetCabin.load());
            const float* f = &buffer[frame * static_cast<size_t>(c.channels)];
            if (c.channels == 1) {
                ASSERT_FLOAT_EQ(f[0], s) << "mono frame " << frame;
                continue;
            }
            ASSERT_FLOAT_EQ(f[0], s * c.left) << c.channels << " channels, pan " << c.pan;
            // Channels beyond the second take the right channel's level too.
            for (int ch = 1; ch < c.channels; ++ch) ASSERT_FLOAT_EQ(f[ch], s * c.right) << c.pan;
        }
    }
}

TEST_F(EngineSoundTest, TheMixerPlaysTheVoiceOnlyWhileTheGainIsUp) {
    EngineSound* sound = Make(0);
    scene->Step(1.0f / 60.0f);
    ASSERT_TRUE(sound->source);
    EXPECT_TRUE(sound->source->Loop());
    EXPECT_EQ(sound->source->Clip()->Name(), "Dynamic six-cylinder engine");
    EXPECT_EQ(sound->source->Clip()->Frames(), Rate);
    auto peak = [](const std::vector<float>& v) {
        float p = 0.0f;
        for (float x : v) p = std::max(p, std::fabs(x));
        return p;
    };
    EXPECT_GT(peak(engine::Audio::Render(Rate / 4)), 0.05f);
    session.state = RaceState::Paused;
    scene->Step(1.0f / 60.0f);
    // A quarter second is about 18 time constants of 14 ms, so the gain has sunk to roughly e^-18
    // of its value, far below the limit checked next.
    engine::Audio::Render(Rate / 4);  // the glide takes the voice down
    EXPECT_LT(peak(engine::Audio::Render(Rate / 10)), 1e-6f);
}

// Points the asset loader at a temporary folder, so a test decides which recording exists. UseRoot
// has to come before the first scene step, when the recording is loaded.
class EngineSoundAssetsTest : public EngineSoundTest {
protected:
    void UseRoot(const std::string& name) {
        root = std::filesystem::temp_directory_path() / ("kagiro-engine-sound-" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "audio");
        engine::Assets::SetRoots({root});
        // A clip cached from an earlier root would otherwise be found in place of this folder's
        // file.
        engine::AudioClip::ClearCache();
    }
    void TearDown() override {
        // The base class lets go of the scene, the roots and the cached clips before the folder is
        // deleted.
        EngineSoundTest::TearDown();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

TEST_F(EngineSoundAssetsTest, WithoutTheRecordingTheComponentStaysSilent) {
    UseRoot("missing");
    engine::Log::SetQuiet(true);
    EngineSound* sound = Make(0);
    scene->Step(1.0f / 60.0f);
    engine::Log::SetQuiet(false);
    EXPECT_FALSE(sound->synth);
    EXPECT_FALSE(sound->source);
    std::vector<float> buffer(64, 0.25f);
    sound->FillBuffer(buffer, 2);
    // With no synthesiser FillBuffer leaves the buffer as it was; it does not write zeros.
    EXPECT_EQ(buffer, std::vector<float>(64, 0.25f));
}

TEST_F(EngineSoundAssetsTest, AStereoRecordingIsAveragedAndPlaysAtItsOwnPitchAt4200Rpm) {
    UseRoot("stereo");
    constexpr int RecordingRate = 24000;
    std::vector<float> stereo;
    for (int i = 0; i < RecordingRate; ++i) {
        // The left channel is a sine and the right a constant, so taking one channel or adding
        // both without halving would miss the expected average.
        stereo.push_back(0.5f * std::sin(0.01f * static_cast<float>(i)));
        stereo.push_back(0.25f);
    }
    ASSERT_TRUE(engine::AudioCodec::WriteWav16(root / "audio" / "EngineCore.wav", stereo, 2, RecordingRate));
    EngineSound* sound = Make(0);
    scene->Step(1.0f / 60.0f);
    ASSERT_TRUE(sound->synth);
    const EngineSynth& synth = *sound->synth;
    ASSERT_EQ(synth.core.size(), static_cast<size_t>(RecordingRate));
    EXPECT_EQ(synth.sourceRate, static_cast<float>(RecordingRate));
    // A stride of 997 samples 25 places along the loop; the tolerance leaves room for 16-bit
    // rounding.
    for (size_t i = 0; i < synth.core.size(); i += 997)
        EXPECT_NEAR(synth.core[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2.0f, 1e-4f);
    // At 4200 rpm one second of output reads one second of the recording.
    sound->targetRpm = 4200.0f;
    std::vector<float> buffer(static_cast<size_t>(Rate) * 2);
    sound->FillBuffer(buffer, 2);
    // The cursor moves 24000 / 48000 = 0.5 per output sample, so 48000 frames cover the 24000
    // samples once and wrap to 0.
    EXPECT_NEAR(sound->synth->coreCursor, 0.0, 1e-6);
    std::vector<float> half(static_cast<size_t>(Rate));
    sound->FillBuffer(half, 2);
    // 48000 floats over two channels are 24000 frames, which move the cursor by 12000, half the
    // loop.
    EXPECT_NEAR(sound->synth->coreCursor, RecordingRate / 2.0, 1e-6);
}

}  // namespace
}  // namespace KagiroRacing
