/*
 * Drives a car into and along a rail on one circuit and judges the contact sound by the PCM
 * reaching the audio listener as well as by the sound component's own state. A recorder taps the
 * listener into a buffer of fixed size; each recording runs from Begin to SaveRecording, which
 * writes a WAV and hands back the peak of the raw samples. One routine goes through light impact,
 * heavy impact, scrape, mute, pause, resume, leaving the rail and the menu. From the scrape on the
 * phases share one car and race, so their order matters, and the first failed check ends the run.
 */
#include "review/rail_audio_runtime_probe.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/audio/audio.h"
#include "engine/audio/audio_listener.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "engine/render/camera.h"
#include "presentation/crash_sound.h"
#include "presentation/engine_sound.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "track/circuit.h"
#include "scenery/pit_guidance.h"
#include "world/solid_box.h"

namespace KagiroRacing {

namespace {

constexpr float Tick = 1.0f / 60.0f;

void Put(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// Low byte first, as WAV fields need: 44100 in 4 bytes becomes 68, 172, 0, 0.
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

RailAudioRecorder::RailAudioRecorder() : samples(Capacity, 0.0f), rate(engine::Audio::OutputSampleRate()) {}

RailAudioRecorder::~RailAudioRecorder() {
    // The tap's callback holds this object's pointer, so it must go before the buffer does.
    if (tap >= 0) engine::AudioListener::RemoveTap(tap);
}

void RailAudioRecorder::Attach() {
    if (tap >= 0) return;
    tap = engine::AudioListener::AddTap([this](std::span<const float> data, int n) { Receive(data, n); });
}

// Once this returns, no callback writes samples or count, so Begin may reset them and Save may
// read them without a lock.
void RailAudioRecorder::Quiet() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    recording.store(false, std::memory_order_release);
    // A buffer being copied right now ends before the count is read or reset.
    engine::Audio::Mixer()->Sync();
}

void RailAudioRecorder::Begin() {
    Attach();
    Quiet();
    count.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    recording.store(true, std::memory_order_release);
}

void RailAudioRecorder::Receive(std::span<const float> data, int channelCount) {
    if (!recording.load(std::memory_order_acquire)) return;
    channels.store(channelCount, std::memory_order_relaxed);
    const size_t at = count.load(std::memory_order_relaxed);
    // A full buffer drops the rest instead of growing: with 100 places left, a block of 512 values
    // gives its first 100, and later blocks give none. The count is of single values, not of
    // frames across the channels.
    const size_t take = std::min(data.size(), samples.size() - std::min(at, samples.size()));
    std::copy_n(data.data(), take, samples.data() + at);
    // Released after the copy, so a reader that acquires this count also sees the samples below
    // it.
    count.store(at + take, std::memory_order_release);
}

// Clamps to the symmetric range -32767 to 32767 and truncates towards zero: 0.5 gives 16383 and
// 3.0 gives 32767. A NaN passes the first comparison and std::min unchanged, so it has to be
// caught before the cast, which is undefined for it.
int16_t RailAudioRecorder::Quantise(float value) {
    if (value < -1.0f) return -32767;
    // A NaN is silence, not a full-scale click.
    if (std::isnan(value)) return 0;
    return static_cast<int16_t>(std::min(value, 1.0f) * 32767.0f);
}

std::vector<uint8_t> RailAudioRecorder::Wav(std::span<const float> values, int channels, int rate) {
    const uint32_t n = static_cast<uint32_t>(values.size());
    std::vector<uint8_t> out;
    out.reserve(44 + 2 * values.size());
    Put(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: four values make 8 data bytes, a size of 44
    // and a file of 52 bytes.
    Put(out, 36 + 2 * n, 4);
    Put(out, "WAVEfmt ");
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, static_cast<uint32_t>(channels), 2);
    Put(out, static_cast<uint32_t>(rate), 4);
    Put(out, static_cast<uint32_t>(channels * rate * 2), 4);
    Put(out, static_cast<uint32_t>(channels * 2), 2);
    Put(out, 16, 2);
    Put(out, "data");
    Put(out, 2 * n, 4);
    for (float v : values) Put(out, static_cast<uint16_t>(Quantise(v)), 2);
    return out;
}

float RailAudioRecorder::Peak(std::span<const float> values) {
    float peak = 0.0f;
    // Taken from the floats before clamping, so two clipped impacts can still differ in loudness.
    // With peak as the first argument of std::max, a NaN leaves it unchanged.
    for (float v : values) peak = std::max(peak, std::fabs(v));
    return peak;
}

RailAudioRecorder::Saved RailAudioRecorder::Save(const std::string& path, float& peak) {
    Quiet();
    const size_t n = std::min(count.load(std::memory_order_acquire), samples.size());
    const std::span<const float> recorded(samples.data(), n);
    peak = Peak(recorded);
    // An empty recording is still written, as a bare header. Empty means that no values arrived at
    // all; a silent mix delivers zeros and counts as Written.
    if (!engine::Files::WriteBytes(path, Wav(recorded, channels.load(std::memory_order_relaxed), rate)))
        return Saved::Unwritable;
    return n == 0 ? Saved::Empty : Saved::Written;
}

std::string RailAudioRuntimeProbe::ImpactText(float closing, float peak, float dent) {
    return "Mixer output from " + HarnessText::Number(closing) + " m/s impact: peak=" + HarnessText::Number(peak) +
           ", dent=" + HarnessText::Number(dent);
}

std::string RailAudioRuntimeProbe::SlowingText(float initial, float now) {
    return "Side rubbing slows vehicle: " + HarnessText::Number(initial) + " -> " + HarnessText::Number(now) + " m/s";
}

void RailAudioRuntimeProbe::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

void RailAudioRuntimeProbe::NewRace() {
    NewTimeTrial("monza");
    harnessGame->SetMuted(false);
}

// Sets the car down beside the rail on the negative side of the track's right vector, moving at n
// m/s towards that rail and v m/s along the track. With v at zero it faces its own velocity, nose
// to the rail; otherwise it faces along the track.
void RailAudioRuntimeProbe::Place(RaceCar& car, float n, float v) {
    const Circuit& track = *car.track;
    const engine::Vector3 t = track.Rights()[track.Wrap(static_cast<int>(std::floor(Distance / track.Step())))];
    const engine::Vector3 velocity = track.Direction(Distance) * v - t * n;
    car.yaw = v != 0.0f ? Heading(track.Rotation(Distance) * engine::Vector3::Forward()) : Heading(velocity);
    const float r = SolidBox::Car(car.Body(), car.position).Radius(t);
    const float barrier = track.Definition().Barrier;
    // With r = 1 and a barrier at 10 the car's centre lies at -8.86. HoldScrape uses -0.03 in
    // place of +0.04, which puts it 0.07 nearer the rail.
    car.position = track.Point(Distance, r + 0.1f - barrier + 0.04f) + engine::Vector3(0.0f, 0.1f, 0.0f);
    car.index = track.Project(car.position, -1, 60).index;
    car.RefreshProjection();
    car.ClearMotion();
    // Must follow ClearMotion, which would otherwise wipe out the approach speed.
    car.SetVelocity(velocity);
    CarInput::Direct(0.0f, 0.0f, 0.0f, car.reverseHeld).Apply(car, 0.0f);
    car.progress.Reset(Distance, 5);
    car.automatic = false;
    game->SyncCar(car);
    game->RenderCar(car, 1.0f);

    if (engine::Camera* camera = game->CaptureCamera())
        camera->SetCullingMask(static_cast<uint32_t>(PitGuidance::CameraMask(0, false)));
    Look(track.Point(Distance, -barrier) + track.Rotation(Distance) * engine::Vector3(20.0f, 8.0f, -9.0f),
         car.position + engine::Vector3(0.0f, 1.0f, 0.0f), 52.0f);
}

// Puts the car back against the rail each tick, keeping its distance along the track, so that
// contact lasts however the rail pushes it away. The projection is refreshed from the new position
// before the rails are resolved.
void RailAudioRuntimeProbe::HoldScrape(RaceCar& car) {
    RaceSession& session = game->Session();
    const Circuit& track = *car.track;
    const engine::Vector3 t = track.Rights()[track.Wrap(car.index)];
    const float r = SolidBox::Car(car.Body(), car.position).Radius(t);
    car.position = track.Point(car.distance, r + 0.1f - track.Definition().Barrier - 0.03f) +
                   engine::Vector3(0.0f, 0.1f, 0.0f);
    car.RefreshProjection();
    car.ResolveRails(session.raceTime, Tick);
    game->RenderCar(car, 1.0f);
}

bool RailAudioRuntimeProbe::SaveRecording(const std::string& file, float& peak) {
    switch (recorder->Save(folder + file, peak)) {
    case RailAudioRecorder::Saved::Written:
        return true;
    case RailAudioRecorder::Saved::Empty:
        // Without the mix there is nothing to check: the run fails rather than waiting for ever.
        Fail("Listener did not deliver mixer PCM");
        return false;
    case RailAudioRecorder::Saved::Unwritable:
        break;
    }
    Fail("Cannot write " + folder + file);
    return false;
}

engine::Routine RailAudioRuntimeProbe::Script() {
    if (!OpenFolder(Switch)) co_return;
    harnessGame = dynamic_cast<HarnessGame*>(game);
    crash = harnessGame != nullptr ? harnessGame->Crash() : nullptr;
    // A game of another type leaves crash null through the failed cast, so this one test covers
    // both cases.
    if (crash == nullptr || game->CaptureCamera() == nullptr) {
        Fail("Rail audio harness has no crash sound or race camera");
        co_return;
    }
    report.path = folder + "audio-runtime.txt";
    engine::App::SetRunInBackground(true);
    co_await engine::WaitForSecondsRealtime{0.4};

    // Only the contact sounds in the mix: no HUD, no engine voices.
    game->SetHudVisible(false);
    for (EngineSound* sound : Object().GetComponentsInChildren<EngineSound>(true))
        Object().GetScene().Destroy(&sound->Object());
    recorder = game->CaptureCamera()->Object().AddComponent<RailAudioRecorder>();
    co_await engine::WaitForSecondsRealtime{0.15};

    RaceSession& session = game->Session();
    float lightPeak = 0.0f;
    // The light impact must come first: its peak is the yardstick for the heavy one.
    for (const float n : {8.0f, 35.0f}) {
        NewRace();
        RaceCar* car = session.Player();
        if (car == nullptr || !session.context) {
            Fail("Rail audio harness has no race on monza");
            co_return;
        }
        Place(*car, n, 0.0f);
        const int before = crash->TriggerCount;
        // Recording starts before the first step because contact comes almost at once: at 8 m/s
        // one tick covers 0.133 m, more than the 0.04 margin in Place.
        recorder->Begin();
        BreakableBarriers& rails = session.context->world.barriers;
        for (int k = 1; k <= 110; ++k) {
            session.SetRaceTime(k / 60.0f);
            StepCar(*car, CarInput::Of(*car), Tick, k / 60.0f, -1.0, CarLaps::AtOnce);
            game->RenderCar(*car, 1.0f);
            crash->Refresh();
            // Waits in real time because the mixer produces its output in real time; stepping
            // faster would cut the recording short.
            co_await engine::WaitForSecondsRealtime{Tick};
        }
        float peak = 0.0f;
        if (!SaveRecording(n == 8.0f ? "01-light-impact.wav" : "02-heavy-impact.wav", peak)) co_return;
        float dent = 0.0f;
        bool broken = false;
        // Takes the deepest dent of all bays, while a single broken bay is enough to fail the
        // check below.
        for (const RailBay& bay : rails.bays) {
            dent = std::max(dent, std::fabs(bay.offset));
            broken = broken || bay.broken();
        }
        if (!report.Check(peak > Heard && crash->TriggerCount > before, ImpactText(n, peak, dent))) co_return;
        if (!report.Check(dent > 0.01f && !broken, "Permanent continuous denting remains active")) co_return;
        // A light peak of 0.2 asks for more than 0.28 from the heavy impact.
        if (n == 8.0f)
            lightPeak = peak;
        else if (!report.Check(peak > 1.4f * lightPeak, "Higher closing speed is louder in actual mixer PCM"))
            co_return;
    }

    // The scrape along the rail.
    NewRace();
    RaceCar* car = session.Player();
    if (car == nullptr) {
        Fail("Rail audio harness has no race on monza");
        co_return;
    }
    Place(*car, 0.0f, 40.0f);
    const float initial = car->GroundSpeed();
    recorder->Begin();
    for (int k = 1; k <= 120; ++k) {
        session.SetRaceTime(k / 60.0f);
        // No StepCar runs in this loop, so the loss of speed checked below comes from the rail
        // contact and not from the car's own driving step.
        HoldScrape(*car);
        crash->Refresh();
        co_await engine::WaitForSecondsRealtime{Tick};
    }
    float peak = 0.0f;
    if (!SaveRecording("03-metal-scrape.wav", peak)) co_return;
    if (!report.Check(crash->PlayingScrapes() == 1 && crash->ScrapeVolume(0) > 0.01f && peak > Heard,
                      "Metal scrape reaches actual audio mixer"))
        co_return;
    const float speed = car->GroundSpeed();
    if (!report.Check(speed > 0.0f && speed < initial - 0.1f, SlowingText(initial, speed))) co_return;

    // Mute, pause and resume while the car still touches the rail.
    harnessGame->SetMuted(true);
    crash->Refresh();
    // Lets sound already on its way die out before the recording that must be silent.
    co_await engine::WaitForSecondsRealtime{0.2};
    recorder->Begin();
    co_await engine::WaitForSecondsRealtime{0.25};
    if (!SaveRecording("04-muted.wav", peak)) co_return;
    if (!report.Check(peak < Silence && crash->ScrapeVolume(0) == 0.0f, "Mute silences actual scrape output"))
        co_return;

    // Unmuted before pausing, so the silence recorded next has to come from the pause. Here the
    // scrape must stop playing, whereas under mute only its volume had to be zero.
    harnessGame->SetMuted(false);
    session.Pause();
    crash->Refresh();
    co_await engine::WaitForSecondsRealtime{0.2};
    recorder->Begin();
    co_await engine::WaitForSecondsRealtime{0.25};
    if (!SaveRecording("05-paused.wav", peak)) co_return;
    if (!report.Check(peak < Silence && crash->PlayingScrapes() == 0, "Pause suspends scrape playback")) co_return;

    // Counted before racing resumes, so that an impact triggered by the resume itself shows up as
    // a difference.
    const int impacts = crash->TriggerCount;
    session.StartRacing();
    crash->Refresh();
    co_await engine::WaitForSecondsRealtime{0.15};
    if (!report.Check(crash->PlayingScrapes() == 1 && crash->TriggerCount == impacts,
                      "Resume continues without fabricated impact"))
        co_return;

    // The last rail contact now lies a second back.
    session.SetRaceTime(session.raceTime + 1.0f);
    co_await engine::WaitForSecondsRealtime{0.8};
    crash->Refresh();
    if (!report.Check(crash->PlayingScrapes() == 0, "Leaving rail fades and stops scraping")) co_return;

    session.ReturnToMenu();
    // Checked straight after one refresh with no wait, so the menu has to cut the sounds off, not
    // fade them.
    crash->Refresh();
    if (!report.Check(crash->PlayingScrapes() == 0 && crash->PlayingImpacts() == 0,
                      "Menu cleanup stops contact audio"))
        co_return;
    Pass("RAIL_AUDIO_RUNTIME_PASS");
}

}  // namespace KagiroRacing
