#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "presentation/engine_synth.h"
#include "presentation/sound_session.h"

namespace KagiroRacing {

// The engine voice of one local player slot. The main thread writes seven targets once per frame; the
// audio thread reads them once per buffer and runs the synthesiser for every sample. The targets are
// single lock-free floats with sequentially consistent (fully fenced) loads and stores.
class EngineSound : public engine::Component {
public:
    static constexpr float FullSpeed = 91.66667f;  // 330 km/h

    const SoundSession* game = nullptr;
    int playerIndex = 0;
    engine::Ref<engine::AudioSource> source;
    std::unique_ptr<EngineSynth> synth;
    std::atomic<float> targetRpm{4200.0f};
    std::atomic<float> targetLoad{0.0f};
    std::atomic<float> targetSpeed{0.0f};
    std::atomic<float> targetGain{0.0f};
    std::atomic<float> targetCut{1.0f};
    std::atomic<float> targetCabin{0.0f};
    std::atomic<float> targetPan{0.0f};

    // The race states in which engines sound: Racing and Finishing.
    static bool EngineAudible(int state);

    // Builds the synthesiser from "EngineCore" and starts the looping source that drives the callback.
    void Start() override;
    // Writes the targets from the player's car.
    void Update() override;
    void OnDestroy() override;
    // The audio buffer callback: frames x channels interleaved values, overwritten.
    void FillBuffer(std::span<float> data, int channels);

private:
    // The recording mixed down to mono; the synthesiser reads it in place.
    std::vector<float> recording;
};

}  // namespace KagiroRacing
