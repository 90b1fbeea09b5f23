/*
 * Gives one player slot its engine voice. Start builds the synthesiser and hooks it into a looping
 * audio source, Update translates the player's car and the race state into targets, and FillBuffer
 * turns those targets into samples when the audio source asks for them. OnDestroy unhooks the
 * callback.
 */
#include "presentation/engine_sound.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "presentation/engine_telemetry.h"
#include "race/race_car.h"

namespace KagiroRacing {

bool EngineSound::EngineAudible(int state) {
    return state == static_cast<int>(RaceState::Racing) || state == static_cast<int>(RaceState::Finishing);
}

void EngineSound::Start() {
    const int outputRate = engine::Audio::OutputSampleRate();
    std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::Load("EngineCore");
    if (!clip) return;  // no recording: no voice for the run

    // The samples must be in the member before the synthesiser is built, and must not be replaced
    // afterwards, because it reads this vector in place.
    recording = clip->MonoSamples();
    synth = std::make_unique<EngineSynth>(recording, outputRate, clip->Frequency());

    // The source only makes the audio thread call the buffer callback; its clip is never heard.
    engine::AudioSource* s = AddComponent<engine::AudioSource>();
    s->SetSpatialBlend(0.0f);
    s->SetVolume(1.0f);
    s->SetLoop(true);
    s->SetClip(engine::AudioClip::Create("Dynamic six-cylinder engine", outputRate, 1, outputRate, false));
    // Hooked up after the synthesiser exists and before Play, so the first callback finds it
    // ready.
    s->SetFilter([this](std::span<float> buffer, int channelCount) { FillBuffer(buffer, channelCount); });
    s->Play();
    source = s;
}

void EngineSound::Update() {
    if (game == nullptr) return;
    const std::vector<RaceCar*> cars = game->CarList();
    if (playerIndex < 0 || playerIndex >= static_cast<int>(cars.size()) || cars[playerIndex] == nullptr) return;
    const RaceCar& car = *cars[playerIndex];
    const EngineTelemetry* engine = game->Engine(car);
    if (engine == nullptr) return;

    const int players = game->PlayerCount();
    targetRpm.store(engine->Rpm());
    targetLoad.store(engine->Load());
    // The absolute value makes reversing count as well; 45.8 m/s gives 0.5.
    targetSpeed.store(std::min(std::fabs(car.speed) / FullSpeed, 1.0f));
    targetCut.store(engine->ShiftCut());
    targetCabin.store(game->ViewMode(playerIndex) == 1 ? 1.0f : 0.0f);
    targetPan.store(players == 2 ? (playerIndex == 0 ? -0.7f : 0.7f) : 0.0f);
    const bool audible = !car.retired && !game->Muted() && playerIndex < players &&
                         EngineAudible(static_cast<int>(game->State()));
    // Silence is requested through the gain target, so the voice glides to zero instead of
    // stopping with a click. With two players each voice is quieter, as both sound together.
    targetGain.store(audible ? (players == 2 ? 0.58f : 0.85f) : 0.0f);
}

void EngineSound::OnDestroy() {
    // The callback holds a pointer to this component and must not outlast it.
    if (engine::AudioSource* s = source.Get()) s->ClearFilter();
}

void EngineSound::FillBuffer(std::span<float> data, int channels) {
    if (!synth || channels <= 0) return;
    const float rpm = targetRpm.load();
    const float load = targetLoad.load();
    const float speed = targetSpeed.load();
    const float gain = targetGain.load();
    const float cut = targetCut.load();
    const float cabin = targetCabin.load();
    const float pan = targetPan.load();
    // Only the far side is turned down: a pan of -0.7 gives left 1 and right 0.3, a pan of 0
    // leaves both at 1.
    const float left = 1.0f - std::max(0.0f, pan);
    const float right = 1.0f + std::min(0.0f, pan);
    const size_t stride = static_cast<size_t>(channels);
    for (size_t frame = 0; frame + stride <= data.size(); frame += stride) {
        // One sample is drawn per frame, whatever the channel count, because each call moves the
        // synthesiser on in time.
        const float s = synth->Sample(rpm, load, speed, gain, cut, cabin);
        if (channels == 1) {
            data[frame] = s;
            continue;
        }
        data[frame] = s * left;
        // Channels after the first share the right-hand level.
        for (size_t c = 1; c < stride; ++c) data[frame + c] = s * right;
    }
}

}  // namespace KagiroRacing
