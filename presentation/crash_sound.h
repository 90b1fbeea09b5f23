#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "presentation/sound_session.h"

namespace KagiroRacing {

class RaceCar;

// Contact sounds of every car of the race, one channel per grid index: graded impact one-shots, loose
// wheels and an engine fire for a retired car's severe hit, the guardrail scrape loop and the
// medium-damage alarm. Every source is 2D; loudness and pan come from the distance to the local players.
class CrashSound : public engine::Component {
public:
    static constexpr int MaxCars = 8;

    // The sources of one car.
    class Channel {
    public:
        RaceCar* car = nullptr;
        // The car's collision count already handled.
        int hits = 0;
        // Warning cycle last sounded; -1 for none.
        int alarmCycle = -1;
        // Debris and fire were started for this car.
        bool triggered = false;
        engine::Ref<engine::AudioSource> impact;
        engine::Ref<engine::AudioSource> debris;
        engine::Ref<engine::AudioSource> fire;
        engine::Ref<engine::AudioSource> alarm;
        engine::Ref<engine::AudioSource> scrape;
        float scrapeGain = 0.0f;
    };

    SoundSession* game = nullptr;
    std::array<std::unique_ptr<Channel>, MaxCars> channels;
    std::array<std::shared_ptr<engine::AudioClip>, 4> impactClips;
    // The race was Paused at the previous refresh.
    bool paused = false;

    int TriggerCount = 0;
    int NonDamagingImpacts = 0;
    int LightImpacts = 0;
    int MediumImpacts = 0;
    int AlarmCount = 0;
    // The self-check of a verification run has passed.
    bool RuntimeVerified = false;

    // Loads the graded impact clips and makes the channels; nothing once they exist.
    void Initialize();
    // A child object of that name with a silent 2D source of the named clip.
    engine::AudioSource* Source(const std::string& name, const std::string& clipName, bool loop);
    // Brings every channel up to date with its car; safe to call more than once a frame.
    void Refresh();
    void Stop(Channel& channel);

    int PlayingFires() const;
    int PlayingImpacts() const;
    int PlayingDebris() const;
    int PlayingAlarms() const;
    int PlayingScrapes() const;
    float ScrapeVolume(int slot) const;
    float FireVolume(int slot) const;

    // 1 beside the car, 0.5 at 22 m.
    static float DistanceGain(float metres);
    static std::string ImpactClip(int grade);
    // From the relative speed of the hit in m/s, 0..2.
    static float ImpactVolume(float normalSpeed);
    static float ImpactVolume(int grade);

    void Update() override;
    void OnDisable() override;

private:
    void SelfCheck();
    int CountPlaying(engine::Ref<engine::AudioSource> Channel::*source) const;
};

}  // namespace KagiroRacing
