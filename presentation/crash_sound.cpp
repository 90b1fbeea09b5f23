/*
 * Plays the contact sounds of the race's cars by polling the session from Update. Refresh pairs
 * each channel with the car at the same index, sets volume and pan from the players' distances,
 * drains that car's queue of impact events, then follows its rail scrape, its warning and the
 * pause state. The paused field keeps the previous refresh's state until the loop ends, so every
 * channel sees the same change. In a verification run, SelfCheck then drives mute and pause
 * through the session and looks at how the sources respond.
 */
#include "presentation/crash_sound.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "race/damage_warning.h"
#include "race/race_car.h"

namespace KagiroRacing {

using engine::AudioSource;

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

// At 44 m r is 2, which gives 1 / 5 = 0.2; the gain falls off smoothly with no cutoff distance.
float CrashSound::DistanceGain(float metres) {
    const float r = metres / 22.0f;
    return 1.0f / (1.0f + r * r);
}

std::string CrashSound::ImpactClip(int grade) {
    switch (grade) {
        case 0: return "CrashTap";
        case 1: return "CrashLight";
        case 2: return "CrashMedium";
        default: return "CrashImpact";
    }
}

// Climbs steeply at first and levels off toward 2: 24 m/s gives 2 * (1 - 1/e), about 1.26.
// Negative speeds count as 0. An int argument would pick the grade table below instead.
float CrashSound::ImpactVolume(float normalSpeed) {
    return 2.0f * (1.0f - std::exp(-std::max(normalSpeed, 0.0f) / 24.0f));
}

float CrashSound::ImpactVolume(int grade) {
    switch (grade) {
        case 0: return 0.64f;
        case 1: return 1.36f;
        case 2: return 1.88f;
        default: return 2.0f;
    }
}

void CrashSound::Initialize() {
    // The first channel stands for all of them, as they are made together.
    if (channels[0]) return;
    for (int grade = 0; grade < 4; ++grade) {
        impactClips[grade] = engine::AudioClip::Load(ImpactClip(grade));
        if (impactClips[grade]) impactClips[grade]->LoadAudioData();
    }
    for (int i = 0; i < MaxCars; ++i) {
        auto channel = std::make_unique<Channel>();
        const std::string car = "Car " + std::to_string(i);
        channel->impact = Source(car + " impact", "CrashImpact", false);
        channel->debris = Source(car + " loose wheels", "WheelDebris", false);
        channel->fire = Source(car + " engine fire", "FireLoop", true);
        channel->alarm = Source(car + " damage warning", "DamageAlarm", false);
        channel->scrape = Source(car + " guardrail scrape", "GuardrailScrape", true);
        channels[i] = std::move(channel);
    }
}

AudioSource* CrashSound::Source(const std::string& name, const std::string& clipName, bool loop) {
    engine::SceneObject* child = GetScene().CreateObject(name, &Object());
    AudioSource* source = child->AddComponent<AudioSource>();
    source->SetSpatialBlend(0.0f);
    source->SetLoop(loop);
    source->SetVolume(0.0f);
    source->SetPriority(loop ? 90 : 25);
    if (std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::Load(clipName)) {
        clip->LoadAudioData();
        source->SetClip(std::move(clip));
    }
    return source;
}

// Leaves hits alone, so callers set it where the car or its count has changed. Clearing triggered
// lets debris and fire start again.
void CrashSound::Stop(Channel& channel) {
    for (AudioSource* s : {channel.impact.Get(), channel.debris.Get(), channel.fire.Get(), channel.alarm.Get(),
                           channel.scrape.Get()})
        if (s != nullptr) s->Stop();
    channel.scrapeGain = 0.0f;
    if (AudioSource* s = channel.scrape.Get()) s->SetVolume(0.0f);
    channel.triggered = false;
    channel.alarmCycle = -1;
}

void CrashSound::Refresh() {
    if (game == nullptr) return;
    Initialize();
    const RaceState state = game->State();
    const bool pausedNow = state == RaceState::Paused;
    // Paused counts as active, so the sounds are held and can resume instead of being stopped.
    const bool active = state == RaceState::Racing || state == RaceState::Paused || state == RaceState::Finishing;
    const std::vector<RaceCar*> cars = game->CarList();
    const int players = game->RacePlayers();
    const bool twoPlayers = players == 2;
    const bool muted = game->Muted();
    const float raceTime = game->RaceTime();
    const float frameTime = engine::Time::UnscaledDeltaTime();

    for (int i = 0; i < MaxCars; ++i) {
        Channel& channel = *channels[i];
        RaceCar* car = i < static_cast<int>(cars.size()) ? cars[i] : nullptr;
        if (car != channel.car) {
            Stop(channel);
            channel.car = car;
            channel.hits = 0;
        }
        if (car == nullptr || !active) {
            // Outside the race the car's hits are dropped, never played later.
            Stop(channel);
            channel.hits = car != nullptr ? car->collisions.Count : 0;
            if (car != nullptr) car->collisions.ClearPending();
            continue;
        }

        // Loudness and pan from the distance to every local player.
        float sum = 0.0f;
        float panSum = 0.0f;
        // The first entries of the car list are the local players' cars. With two players, a car
        // beside the first and 22 m from the second has gains 1 and 0.5: the pan is (-0.75 +
        // 0.375) / 1.5 = -0.25 and the unmuted volume min(1.5, 1) * 0.75 = 0.75.
        for (int p = 0; p < players && p < static_cast<int>(cars.size()); ++p) {
            if (cars[p] == nullptr) continue;
            const float g = DistanceGain(engine::Vector3::Distance(car->position, cars[p]->position));
            sum += g;
            panSum += g * (twoPlayers ? (p == 0 ? -0.75f : 0.75f) : 0.0f);
        }
        const float pan = sum > 0.0f ? panSum / sum : 0.0f;
        const float v = muted ? 0.0f : std::min(sum, 1.0f) * (twoPlayers ? 0.75f : 1.0f);

        AudioSource* impact = channel.impact.Get();
        AudioSource* debris = channel.debris.Get();
        AudioSource* fire = channel.fire.Get();
        AudioSource* alarm = channel.alarm.Get();
        AudioSource* scrape = channel.scrape.Get();
        for (AudioSource* s : {impact, debris, fire, scrape})
            if (s != nullptr) s->SetPanStereo(pan);
        if (alarm != nullptr) {
            // The warning is meant for one player, so it keeps a fixed side and volume whatever
            // the distances.
            alarm->SetPanStereo(twoPlayers ? (i == 0 ? -0.75f : 0.75f) : 0.0f);
            alarm->SetVolume(muted ? 0.0f : 0.27f);
        }
        if (impact != nullptr) impact->SetVolume(v);
        if (debris != nullptr) debris->SetVolume(0.52f * v);
        if (fire != nullptr) fire->SetVolume(0.34f * v);

        CollisionFeedback& collisions = car->collisions;
        if (collisions.Count < channel.hits) {
            // The car's feedback was reset.
            Stop(channel);
            channel.hits = 0;
        }

        // While paused, events stay queued and are played after the resume.
        if (!pausedNow) {
            ImpactSoundEvent event;
            while (collisions.Take(event)) {
                channel.hits = collisions.Count;
                const int grade = event.grade;
                const std::shared_ptr<engine::AudioClip>& clip = impactClips[grade >= 0 && grade <= 3 ? grade : 3];
                // The grade picks the clip and the speed its loudness; dividing by 3.6 turns km/h
                // into m/s, so 86.4 becomes 24.
                if (impact != nullptr) impact->PlayOneShot(clip, ImpactVolume(event.relativeKph / 3.6f));
                TriggerCount += 1;
                if (grade == 0) NonDamagingImpacts += 1;
                if (grade == 1) LightImpacts += 1;
                if (grade == 2) MediumImpacts += 1;
                // The triggered flag keeps a further severe hit from restarting the debris and the
                // fire, which loops until Stop.
                if (grade == 3 && car->retired && !channel.triggered) {
                    if (debris != nullptr) debris->Play();
                    if (fire != nullptr) fire->Play();
                    channel.triggered = true;
                }
            }

            // The scrape rises fast and fades slower; its pitch follows the slide.
            const float target = car->RailScrapeGain(raceTime);
            const float response = target > channel.scrapeGain ? 0.04f : 0.1f;
            // The exponential form keeps the easing independent of the frame rate: in a 0.02 s
            // frame a rise covers about 39% of the gap and a fade about 18%.
            const float f = Clamp01(1.0f - std::exp(-frameTime / response));
            channel.scrapeGain += (target - channel.scrapeGain) * f;
            if (scrape != nullptr) {
                const float pitch = scrape->Pitch();
                // The pitch eases by the same factor toward a value between 0.72 at no slide and
                // 1.45 at a slide speed of 70 or more.
                scrape->SetPitch(pitch + f * (0.72f + 0.73f * Clamp01(car->railSlideSpeed / 70.0f) - pitch));
                // The fade only approaches zero, so this threshold ends the loop; from full gain
                // with no scrape that takes about 0.62 s.
                if (channel.scrapeGain > 0.002f) {
                    // On the first refresh after a pause, paused is still true: a held loop is
                    // then taken up by UnPause below, not started afresh.
                    if (!scrape->IsPlaying() && !paused) scrape->Play();
                } else {
                    scrape->Stop();
                }
            }
        }
        // Set outside the pause check, so muting also reaches a paused scrape.
        if (scrape != nullptr) scrape->SetVolume(v * channel.scrapeGain);

        // The medium-damage warning of a human car still running, once per 4 s cycle.
        if (!game->IsHuman(*car) || car->retired || car->progress.finished ||
            car->damage.Grade != DamageGrade::Medium) {
            if (alarm != nullptr) alarm->Stop();
            // Forgetting the cycle lets the warning sound again when its conditions return.
            channel.alarmCycle = -1;
        } else if (!pausedNow) {
            const int cycle = DamageWarning::Cycle(car->damage, raceTime);
            if (cycle != channel.alarmCycle) {
                channel.alarmCycle = cycle;
                if (alarm != nullptr) alarm->Play();
                AlarmCount += 1;
            }
        }

        if (pausedNow != paused) {
            for (AudioSource* s : {impact, debris, fire, alarm, scrape}) {
                if (s == nullptr) continue;
                if (pausedNow)
                    s->Pause();
                else
                    s->UnPause();
            }
        }
    }
    paused = pausedNow;
}

int CrashSound::CountPlaying(engine::Ref<AudioSource> Channel::*source) const {
    int n = 0;
    for (const auto& channel : channels) {
        if (!channel) continue;
        const AudioSource* s = ((*channel).*source).Get();
        if (s != nullptr && s->IsPlaying()) ++n;
    }
    return n;
}

int CrashSound::PlayingFires() const { return CountPlaying(&Channel::fire); }
int CrashSound::PlayingImpacts() const { return CountPlaying(&Channel::impact); }
int CrashSound::PlayingDebris() const { return CountPlaying(&Channel::debris); }
int CrashSound::PlayingAlarms() const { return CountPlaying(&Channel::alarm); }
int CrashSound::PlayingScrapes() const { return CountPlaying(&Channel::scrape); }

float CrashSound::ScrapeVolume(int slot) const {
    if (slot < 0 || slot >= MaxCars || !channels[slot]) return 0.0f;
    const AudioSource* s = channels[slot]->scrape.Get();
    return s != nullptr ? s->Volume() : 0.0f;
}

float CrashSound::FireVolume(int slot) const {
    if (slot < 0 || slot >= MaxCars || !channels[slot]) return 0.0f;
    const AudioSource* s = channels[slot]->fire.Get();
    return s != nullptr ? s->Volume() : 0.0f;
}

void CrashSound::Update() {
    Refresh();
    SelfCheck();
}

void CrashSound::OnDisable() {
    for (auto& channel : channels)
        if (channel) Stop(*channel);
    // The sources were stopped, not paused, so a later refresh must not see a resume to carry out.
    paused = false;
}

// Repeats on later updates until it has passed once. It waits until the first car has been retired
// for 0.65 s, and needs its impact, debris and fire sounds still playing.
void CrashSound::SelfCheck() {
    if (game == nullptr || !game->VerificationMode() || RuntimeVerified) return;
    const std::vector<RaceCar*> cars = game->CarList();
    if (cars.empty() || cars[0] == nullptr || !cars[0]->retired) return;
    if (game->RaceTime() - cars[0]->retiredAt < 0.65f) return;

    if (PlayingFires() <= 0 || PlayingImpacts() <= 0 || PlayingDebris() <= 0) {
        engine::Log::Error("Crash audio did not start in the actual player");
        return;
    }
    const int triggers = TriggerCount;
    const RaceState state = game->State();
    const bool muted = game->Muted();
    game->SetMuted(true);
    // Mute and pause reach the sources only through Refresh, so each change is followed by one
    // before anything is read.
    Refresh();
    const float mutedFire = FireVolume(0);
    game->SetPaused(true);
    Refresh();
    const bool playedWhilePaused = PlayingFires() > 0 || PlayingImpacts() > 0;
    // The session gets its own pause and mute settings back before the verdict, so a failure does
    // not leave them changed.
    game->SetPaused(state == RaceState::Paused);
    game->SetMuted(muted);
    Refresh();
    // Muting multiplies by zero, so the exact comparison holds. After the resume only the fire
    // must play, because it loops while the other sounds may have ended. An unchanged TriggerCount
    // shows that no impact was triggered during the check.
    if (mutedFire != 0.0f || playedWhilePaused || PlayingFires() <= 0 || TriggerCount != triggers) {
        engine::Log::Error("Crash audio mute/pause/resume verification failed");
        return;
    }
    RuntimeVerified = true;
    engine::Log::Info("CRASH_AUDIO_RUNTIME_PASS: impact/debris/fire, mute, pause and resume");
}

}  // namespace KagiroRacing
