/*
 * Plays CrashSound for three cars on a headless mixer and checks which sources run, how loud they
 * are and where they are panned. A test records a hit or sets damage, rail contact or session
 * state; the Refresh helper then moves both clocks, lets CrashSound read the cars and session, and
 * renders the mixer. The results are read from the channels and counters. The self-check test
 * steps the scene instead, so that the component runs through its own update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "presentation/crash_sound.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "sound_test_support.h"
#include "stadium.h"

namespace KagiroRacing {
namespace {

using engine::AudioSource;
using engine::Vector3;
using Testing::FakeSoundSession;

constexpr float Frame = 1.0f / 60.0f;

// Three cars on the stadium, car 0 the local player's; the crash sound on a headless mixer.
class CrashSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mixer is reached through static calls and shared by the whole process, so mute is
        // cleared and the mixer opened again for each test, before any source is made.
        engine::Audio::SetMuted(false);
        engine::Audio::InitHeadless(48000, 2);
        scene = std::make_unique<engine::Scene>();
        crash = scene->CreateObject("Collision and fire audio")->AddComponent<CrashSound>();
        crash->game = &session;
        for (int i = 0; i < 3; ++i) {
            cars.push_back(std::make_unique<RaceCar>(context, i, i));
            // The cars stand 0, 40 and 80 m along z, so car 1 is 40 m from the local player unless
            // a test moves it.
            cars.back()->position = Vector3(0.0f, 0.0f, 40.0f * i);
            // The session holds plain pointers; the fixture's cars vector owns the cars.
            session.cars.push_back(cars.back().get());
        }
    }
    void TearDown() override {
        // The scene goes first, so its audio sources are gone before the mixer shuts down.
        scene.reset();
        engine::Audio::Shutdown();
    }
    // One frame of the crash sound and of the mixer.
    void Refresh(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            engine::Time::BeginFrame(Frame);
            // Race time moves on in every session state, even when paused. A test that pauses has
            // to take this time back itself.
            session.raceTime += Frame;
            crash->Refresh();
            // 800 sample frames are one sixtieth of a second at 48000 Hz, which keeps the mixer in
            // step with the game clock.
            engine::Audio::Render(800);
        }
    }
    static float Kph(float kph) { return kph / 3.6f; }
    // Valid after the first Refresh or Initialize, which creates the channels.
    CrashSound::Channel& Channel(int i) { return *crash->channels[i]; }

    std::unique_ptr<engine::Scene> scene;
    // Circuit, context and cars must stay in this order: each is built from the one before and
    // destroyed ahead of it.
    std::unique_ptr<Circuit> circuit = Testing::Stadium();
    RaceContext context{*circuit};
    std::vector<std::unique_ptr<RaceCar>> cars;
    FakeSoundSession session;
    CrashSound* crash = nullptr;
};

TEST_F(CrashSoundTest, InitializeMakesFiveSourcesForEachOfEightCars) {
    crash->Initialize();
    crash->Initialize();  // the second time does nothing
    // Eight cars with five sources each; the channels are made for all slots, although the fixture
    // has three cars.
    EXPECT_EQ(crash->Object().Children().size(), 40u);
    struct SourceCase {
        // A pointer to the Channel member, so one table row can check the same source in every
        // channel.
        engine::Ref<AudioSource> CrashSound::Channel::*source;
        std::string name;
        std::string clip;
        bool loop;
    };
    const std::vector<SourceCase> cases = {
        {&CrashSound::Channel::impact, " impact", "CrashImpact", false},
        {&CrashSound::Channel::debris, " loose wheels", "WheelDebris", false},
        {&CrashSound::Channel::fire, " engine fire", "FireLoop", true},
        {&CrashSound::Channel::alarm, " damage warning", "DamageAlarm", false},
        {&CrashSound::Channel::scrape, " guardrail scrape", "GuardrailScrape", true},
    };
    for (int i = 0; i < CrashSound::MaxCars; ++i) {
        for (const SourceCase& c : cases) {
            const AudioSource* s = (Channel(i).*c.source).Get();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Object().Name(), "Car " + std::to_string(i) + c.name);
            ASSERT_TRUE(s->Clip()) << c.clip;
            EXPECT_EQ(s->Clip()->Name(), c.clip);
            EXPECT_EQ(s->Loop(), c.loop);
            EXPECT_EQ(s->Priority(), c.loop ? 90 : 25);
            EXPECT_EQ(s->Volume(), 0.0f);
            // Spatial blend is 0 because CrashSound works out loudness and pan itself from the
            // distance to the local players.
            EXPECT_EQ(s->SpatialBlend(), 0.0f);
            EXPECT_FALSE(s->IsPlaying());
        }
    }
    for (int grade = 0; grade < 4; ++grade) ASSERT_TRUE(crash->impactClips[grade]) << grade;
}

TEST_F(CrashSoundTest, EachImpactPlaysTheClipOfItsGradeAtTheVolumeOfItsSpeed) {
    struct ImpactCase {
        float kph;
        std::string clip;
        // Running totals after the case, not counts for the single hit: the light hit leaves the
        // earlier harmless one in place.
        int none, light, medium;
    };
    const std::vector<ImpactCase> cases = {
        {86.4f, "CrashTap", 1, 0, 0},      // 24 m/s: 2 x (1 - 1/e)
        {170.0f, "CrashLight", 1, 1, 0},
        {200.0f, "CrashMedium", 1, 1, 1},
        {240.0f, "CrashImpact", 1, 1, 1},  // severe counts in no grade
    };
    Refresh();
    int triggers = 0;
    for (const ImpactCase& c : cases) {
        cars[0]->collisions.Record(Kph(c.kph));
        // Written out instead of calling the helper, which would render 800 frames and carry the
        // clip past its start before the output could be read.
        engine::Time::BeginFrame(Frame);
        crash->Refresh();
        EXPECT_EQ(crash->TriggerCount, ++triggers) << c.clip;
        EXPECT_EQ(crash->NonDamagingImpacts, c.none) << c.clip;
        EXPECT_EQ(crash->LightImpacts, c.light) << c.clip;
        EXPECT_EQ(crash->MediumImpacts, c.medium) << c.clip;
        EXPECT_EQ(Channel(0).hits, cars[0]->collisions.Count);
        // The impact source's output is the graded clip at its volume (the own car: 1).
        engine::Audio::Render(256);
        std::vector<float> out(256);
        Channel(0).impact->GetOutputData(out);
        const std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::Load(c.clip);
        ASSERT_TRUE(clip);
        const float scale = CrashSound::ImpactVolume(Kph(c.kph));
        float error = 0.0f, level = 0.0f;
        for (int i = 0; i < 256; ++i) {
            // Samples are interleaved, so stepping by the channel count reads the first channel of
            // each frame.
            const float expected = clip->Data()[static_cast<size_t>(i * clip->Channels())] * scale;
            error = std::max(error, std::fabs(out[i] - expected));
            level = std::max(level, std::fabs(expected));
        }
        // A silent clip would match a silent output with no error at all, so the expected signal
        // must have some level.
        EXPECT_GT(level, 0.01f) << c.clip;
        EXPECT_LT(error, 1e-4f) << c.clip;
        // Stopped here so the tail of this clip does not mix into the output of the next case.
        Channel(0).impact->Stop();
    }
    // One characteristic speed of 24 m/s gives 2 * (1 - 1/e), about 1.264.
    EXPECT_NEAR(CrashSound::ImpactVolume(24.0f), 2.0f * (1.0f - std::exp(-1.0f)), 1e-6f);
    EXPECT_EQ(CrashSound::ImpactVolume(0.0f), 0.0f);
    EXPECT_EQ(CrashSound::ImpactVolume(-5.0f), 0.0f);
    // Grades beyond either end of the table fall back to the severe clip.
    EXPECT_EQ(CrashSound::ImpactClip(7), "CrashImpact");
    EXPECT_EQ(CrashSound::ImpactClip(-1), "CrashImpact");
    // An int argument picks the overload that takes a grade, a float the one that takes a speed.
    // ImpactVolume(0) is therefore 0.64, while ImpactVolume(0.0f) above is silent.
    EXPECT_EQ(CrashSound::ImpactVolume(0), 0.64f);
    EXPECT_EQ(CrashSound::ImpactVolume(2), 1.88f);
    EXPECT_EQ(CrashSound::ImpactVolume(9), 2.0f);
}

TEST_F(CrashSoundTest, LoudnessAndPanFollowTheDistanceToTheLocalPlayers) {
    cars[1]->position = Vector3(22.0f, 0.0f, 0.0f);
    cars[2]->position = Vector3(0.0f, 0.0f, 44.0f);
    Refresh();
    for (auto [slot, v] : {std::pair{0, 1.0f}, std::pair{1, 0.5f}, std::pair{2, 0.2f}}) {
        EXPECT_NEAR(Channel(slot).impact->Volume(), v, 1e-6f) << slot;
        // Debris and fire scale with the same distance gain as the impact: the fire of car 2 at 44
        // m plays at 0.34 * 0.2 = 0.068.
        EXPECT_NEAR(Channel(slot).debris->Volume(), 0.52f * v, 1e-6f) << slot;
        EXPECT_NEAR(Channel(slot).fire->Volume(), 0.34f * v, 1e-6f) << slot;
        // The alarm does not fade with distance; it stays at 0.27 even for the car 44 m away.
        EXPECT_EQ(Channel(slot).alarm->Volume(), 0.27f) << slot;
        EXPECT_EQ(Channel(slot).impact->PanStereo(), 0.0f) << slot;
        EXPECT_EQ(Channel(slot).alarm->PanStereo(), 0.0f) << slot;
    }
    // Two local players, far apart: car 2 sits next to player 1.
    session.players = 2;
    cars[1]->position = Vector3(300.0f, 0.0f, 0.0f);
    cars[2]->position = Vector3(1.0f, 0.0f, 0.0f);
    Refresh();
    // With two local players the volume is capped at 0.75, below the 1 a single player gets for
    // the own car.
    for (int slot = 0; slot < 3; ++slot) EXPECT_LE(Channel(slot).impact->Volume(), 0.75f) << slot;
    // Car 2 is 1 m from player 1 and 299 m from player 2, so it is heard almost wholly on the
    // left.
    EXPECT_LT(Channel(2).impact->PanStereo(), -0.74f);
    EXPECT_GT(Channel(1).impact->PanStereo(), 0.74f);
    EXPECT_NEAR(Channel(2).impact->Volume(), 0.75f, 1e-6f);
    // The alarm is panned by slot, not by position: car 2 stands beside car 0, yet its alarm sits
    // on the other side.
    EXPECT_EQ(Channel(0).alarm->PanStereo(), -0.75f);
    EXPECT_EQ(Channel(2).alarm->PanStereo(), 0.75f);
    // Channels without a car stay silent.
    EXPECT_EQ(Channel(5).impact->Volume(), 0.0f);
}

TEST_F(CrashSoundTest, ASevereHitOfARetiredCarStartsDebrisAndFireOnce) {
    Refresh();
    // Still running: the one-shot only.
    cars[1]->collisions.Record(Kph(250.0f));
    Refresh();
    EXPECT_TRUE(Channel(1).impact->IsPlaying());
    EXPECT_FALSE(Channel(1).debris->IsPlaying());
    EXPECT_FALSE(Channel(1).fire->IsPlaying());
    // The hit that retires the car is taken when the car is already retired.
    cars[1]->collisions.Record(Kph(250.0f));
    // Hit and retirement are both set before the next frame, so the channel sees them together.
    cars[1]->retired = true;
    Refresh();
    EXPECT_TRUE(Channel(1).triggered);
    EXPECT_TRUE(Channel(1).debris->IsPlaying());
    EXPECT_TRUE(Channel(1).fire->IsPlaying());
    EXPECT_EQ(crash->PlayingFires(), 1);
    EXPECT_EQ(crash->PlayingDebris(), 1);
    EXPECT_NEAR(crash->FireVolume(1), 0.34f * CrashSound::DistanceGain(40.0f), 1e-6f);
    // Another severe hit leaves the fire alone; a light hit of a retired car starts nothing.
    Channel(1).debris->Stop();
    cars[1]->collisions.Record(Kph(250.0f));
    cars[2]->retired = true;
    cars[2]->collisions.Record(Kph(170.0f));
    Refresh();
    EXPECT_FALSE(Channel(1).debris->IsPlaying());
    EXPECT_FALSE(Channel(2).fire->IsPlaying());
    // The results stop every channel and a new race may burn again.
    session.state = RaceState::Finished;
    Refresh();
    EXPECT_EQ(crash->PlayingFires(), 0);
    EXPECT_FALSE(Channel(1).triggered);
    // A slot number outside the channels gives 0 instead of an error.
    EXPECT_EQ(crash->FireVolume(42), 0.0f);
}

TEST_F(CrashSoundTest, HitsOutsideTheRaceAreDroppedAndAResetFeedbackStopsTheChannel) {
    session.state = RaceState::Countdown;
    cars[0]->collisions.Record(Kph(100.0f));
    Refresh();
    EXPECT_EQ(cars[0]->collisions.Pending(), 0);
    // The hit is counted as seen without being played, so it cannot sound late once racing starts.
    EXPECT_EQ(Channel(0).hits, 1);
    session.state = RaceState::Racing;
    Refresh();
    EXPECT_EQ(crash->TriggerCount, 0);

    cars[2]->collisions.Record(Kph(250.0f));
    cars[2]->retired = true;
    Refresh();
    ASSERT_TRUE(Channel(2).fire->IsPlaying());
    // A reset takes the car's count from 1 back to 0. The channel follows it down, stops its
    // sources and can react to new hits again.
    cars[2]->collisions.Reset();
    Refresh();
    EXPECT_FALSE(Channel(2).fire->IsPlaying());
    EXPECT_EQ(Channel(2).hits, 0);

    // A new car in the slot: the channel starts over.
    cars[1]->collisions.Record(Kph(250.0f));
    cars[1]->retired = true;
    Refresh();
    ASSERT_TRUE(Channel(1).fire->IsPlaying());
    RaceCar replacement(context, 9, 2);
    // The channel remembers which car it served, so another pointer in the slot is enough to clear
    // it, even though nobody reset the old car's collisions.
    session.cars[1] = &replacement;
    Refresh();
    EXPECT_EQ(Channel(1).car, &replacement);
    EXPECT_FALSE(Channel(1).fire->IsPlaying());
    EXPECT_FALSE(Channel(1).triggered);
    // A shorter grid empties the slot.
    session.cars.resize(1);
    Refresh();
    EXPECT_EQ(Channel(2).car, nullptr);
}

TEST_F(CrashSoundTest, TheScrapeFollowsTheRailScrapeGain) {
    RaceCar& car = *cars[0];
    // Fakes a rail contact at the current race time. It is called anew every frame of the loop
    // below, as the gain depends on how recent the touch is.
    auto slide = [&](float speed, float power) {
        car.lastRailTouch = session.raceTime;
        car.railSlideSpeed = speed;
        car.railScrapePower = power;
    };
    float expected = 0.0f;
    float pitch = 1.0f;
    for (int frame = 0; frame < 10; ++frame) {
        slide(35.0f, 120000.0f);
        // The helper moves race time on by one frame before CrashSound reads it, so the target is
        // asked for at that later time.
        const float target = car.RailScrapeGain(session.raceTime + Frame);
        ASSERT_NEAR(target, 0.72f, 1e-6f);
        Refresh();
        // Rising uses a time constant of 0.04 s, or about 0.341 of the gap per frame; the gain
        // reaches about 0.245 after the first frame.
        const float f = 1.0f - std::exp(-Frame / 0.04f);
        expected += (target - expected) * f;
        // The pitch starts at 1 and closes on 1.085 with the same share per frame as the gain.
        pitch += f * (0.72f + 0.73f * 0.5f - pitch);
        ASSERT_NEAR(Channel(0).scrapeGain, expected, 1e-5f) << frame;
        ASSERT_NEAR(crash->ScrapeVolume(0), expected, 1e-5f) << frame;
        ASSERT_NEAR(Channel(0).scrape->Pitch(), pitch, 1e-5f) << frame;
        ASSERT_TRUE(Channel(0).scrape->IsPlaying());
    }
    EXPECT_EQ(crash->PlayingScrapes(), 1);
    // Off the rail the gain fades with 0.1 s until it is 0.002 or less, and the loop stops with it.
    car.lastRailTouch = -10.0f;
    int frames = 0;
    // From about 0.709 the fade takes 36 frames. The limit of 600 ends the test if the gain never
    // falls.
    while (Channel(0).scrapeGain > 0.002f && frames < 600) {
        ASSERT_TRUE(Channel(0).scrape->IsPlaying());
        const float before = Channel(0).scrapeGain;
        Refresh();
        ++frames;
        EXPECT_NEAR(Channel(0).scrapeGain, before * std::exp(-Frame / 0.1f), 1e-6f);
    }
    EXPECT_FALSE(Channel(0).scrape->IsPlaying());
    EXPECT_EQ(crash->PlayingScrapes(), 0);
    // A slide too slow to scrape never starts it.
    slide(0.5f, 120000.0f);
    Refresh();
    EXPECT_FALSE(Channel(0).scrape->IsPlaying());
    // A faint scrape stays below the start threshold.
    Channel(0).scrapeGain = 0.0f;
    slide(1.0f, 3.0f);
    Refresh();
    EXPECT_GT(Channel(0).scrapeGain, 0.0f);
    EXPECT_LE(Channel(0).scrapeGain, 0.002f);
    EXPECT_FALSE(Channel(0).scrape->IsPlaying());
}

TEST_F(CrashSoundTest, TheAlarmSoundsEachWarningCycleOfAHumanCarAtMediumDamage) {
    session.players = 2;
    for (int i : {0, 2}) {
        cars[i]->damage.Grade = DamageGrade::Medium;
        cars[i]->damage.WarningSince = 0.0f;
    }
    Refresh();
    EXPECT_EQ(crash->AlarmCount, 1);  // car 2 is an AI car
    EXPECT_TRUE(Channel(0).alarm->IsPlaying());
    EXPECT_EQ(Channel(0).alarmCycle, 0);
    // Together with the first frame this is 201 frames. The next 60 reach 4.35 s, so the second
    // cycle begins between these two times.
    Refresh(200);  // 3.35 s
    EXPECT_EQ(crash->AlarmCount, 1);
    Refresh(60);
    EXPECT_EQ(crash->AlarmCount, 2);
    EXPECT_EQ(Channel(0).alarmCycle, 1);
    EXPECT_EQ(crash->PlayingAlarms(), 1);
    // Repaired: silent and forgotten; damaged again: the cycle sounds at once.
    cars[0]->damage.Grade = DamageGrade::Light;
    Refresh();
    EXPECT_EQ(Channel(0).alarmCycle, -1);
    EXPECT_EQ(crash->PlayingAlarms(), 0);
    // Forgetting set the cycle to -1, so the current cycle counts as new and sounds without
    // waiting for the next one.
    cars[0]->damage.Grade = DamageGrade::Medium;
    Refresh();
    EXPECT_EQ(crash->AlarmCount, 3);
    // Finished or retired: stopped.
    for (auto stop : {+[](RaceCar& c) { c.progress.finished = true; }, +[](RaceCar& c) { c.retired = true; }}) {
        cars[0]->progress.finished = cars[0]->retired = false;
        // 250 frames, a little over 4 s, give the alarm time to take up its cycle again after the
        // flags are cleared.
        Refresh(250);
        // The alarm may be silent between two sounds, so a remembered cycle also counts as active.
        ASSERT_TRUE(Channel(0).alarm->IsPlaying() || Channel(0).alarmCycle >= 0);
        stop(*cars[0]);
        Refresh();
        EXPECT_FALSE(Channel(0).alarm->IsPlaying());
        EXPECT_EQ(Channel(0).alarmCycle, -1);
    }
}

TEST_F(CrashSoundTest, MutePausesNothingAndPauseHoldsEverythingUntilTheRaceResumes) {
    cars[0]->damage.Grade = DamageGrade::Medium;
    cars[1]->collisions.Record(Kph(250.0f));
    cars[1]->retired = true;
    Refresh();
    ASSERT_TRUE(Channel(1).fire->IsPlaying());
    ASSERT_EQ(crash->AlarmCount, 1);

    // Muted: every source keeps running at volume 0, the alarm too.
    session.muted = true;
    Refresh();
    EXPECT_TRUE(Channel(1).fire->IsPlaying());
    EXPECT_EQ(crash->FireVolume(1), 0.0f);
    EXPECT_EQ(Channel(0).alarm->Volume(), 0.0f);
    EXPECT_EQ(Channel(1).impact->Volume(), 0.0f);
    session.muted = false;
    Refresh();
    EXPECT_GT(crash->FireVolume(1), 0.0f);
    EXPECT_EQ(Channel(0).alarm->Volume(), 0.27f);

    // Paused: all sources hold; hits wait; no alarm and no scrape start.
    session.state = RaceState::Paused;
    cars[2]->collisions.Record(Kph(100.0f));
    cars[0]->lastRailTouch = session.raceTime;
    cars[0]->railSlideSpeed = 20.0f;
    cars[0]->railScrapePower = 120000.0f;
    const int triggers = crash->TriggerCount;
    // Five seconds is longer than an alarm cycle, so a pause that failed to hold the alarm would
    // raise the count.
    Refresh(300);
    EXPECT_TRUE(crash->paused);
    EXPECT_EQ(crash->PlayingFires(), 0);
    EXPECT_EQ(crash->PlayingImpacts(), 0);
    EXPECT_EQ(crash->PlayingScrapes(), 0);
    EXPECT_EQ(crash->TriggerCount, triggers);
    EXPECT_EQ(crash->AlarmCount, 1);
    EXPECT_EQ(cars[2]->collisions.Pending(), 1);

    // Resumed: the fire goes on, the waiting hit plays once, the alarm keeps to its race-time cycle.
    session.state = RaceState::Racing;
    // Takes back the race time the helper added during the pause. Left in, the alarm would have
    // entered a new cycle and the count below would be 2.
    session.raceTime -= 300 * Frame;
    Refresh();
    EXPECT_FALSE(crash->paused);
    EXPECT_TRUE(Channel(1).fire->IsPlaying());
    EXPECT_EQ(crash->TriggerCount, triggers + 1);
    EXPECT_TRUE(Channel(2).impact->IsPlaying());
    EXPECT_EQ(crash->AlarmCount, 1);
    // A second frame shows that the waiting hit was used up and does not play again.
    Refresh();
    EXPECT_EQ(crash->TriggerCount, triggers + 1);

    // Disabling stops everything.
    crash->SetEnabled(false);
    EXPECT_EQ(crash->PlayingFires(), 0);
    EXPECT_FALSE(crash->paused);
}

TEST_F(CrashSoundTest, TheVerificationSelfCheckPassesOnceTheRetiredPlayerBurns) {
    session.verification = true;
    session.state = RaceState::Racing;
    std::vector<std::string> errors, infos;
    // The listener writes to the two local vectors by reference, so it has to be removed before
    // they go out of scope.
    const int listener = engine::Log::AddListener([&](engine::LogLevel level, std::string_view line) {
        (level == engine::LogLevel::Error ? errors : infos).emplace_back(line);
    });
    engine::Log::SetQuiet(true);
    scene->Step(Frame);

    // Retired without a fire: the check fails and tries again.
    cars[0]->retired = true;
    cars[0]->retiredAt = session.raceTime;
    // Race time is moved by hand because scene steps bypass the Refresh helper. At 0.7 s after the
    // retirement the check is due, with no hit having started a fire.
    session.raceTime += 0.7f;
    scene->Step(Frame);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Crash audio did not start in the actual player");
    EXPECT_FALSE(crash->RuntimeVerified);

    // The severe hit starts debris and fire; the next frames check mute, pause and resume.
    cars[0]->collisions.Record(Kph(250.0f));
    scene->Step(Frame);
    engine::Audio::Render(800);
    scene->Step(Frame);
    engine::Log::RemoveListener(listener);
    engine::Log::SetQuiet(false);
    EXPECT_TRUE(crash->RuntimeVerified);
    // Still the one error from the failed try: the successful retry adds none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_NE(std::find(infos.begin(), infos.end(),
                        "CRASH_AUDIO_RUNTIME_PASS: impact/debris/fire, mute, pause and resume"),
              infos.end());
    // The check mutes and pauses the session along the way, so both must be back as they were,
    // with the fire burning and no extra trigger counted.
    EXPECT_EQ(session.state, RaceState::Racing);
    EXPECT_FALSE(session.muted);
    EXPECT_EQ(crash->TriggerCount, 1);
    EXPECT_EQ(crash->PlayingFires(), 1);
}

TEST_F(CrashSoundTest, DistanceGainHalvesAt22Metres) {
    // The three values fit 1 / (1 + (d / 22)²): at 44 m that is 1 / (1 + 4) = 0.2.
    EXPECT_EQ(CrashSound::DistanceGain(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(CrashSound::DistanceGain(22.0f), 0.5f);
    EXPECT_FLOAT_EQ(CrashSound::DistanceGain(44.0f), 0.2f);
}

}  // namespace
}  // namespace KagiroRacing
