#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/scene.h"

namespace engine::testing {

// A mono clip holding one value everywhere.
inline std::shared_ptr<AudioClip> ConstantClip(float value, int frames = 48000, int frequency = 48000) {
    return AudioClip::FromSamples("Constant", std::vector<float>(static_cast<size_t>(frames), value), 1,
                                  frequency);
}

// A mono clip whose sample i is i / frames.
inline std::shared_ptr<AudioClip> RampClip(int frames, int frequency = 48000) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(i) / frames;
    return AudioClip::FromSamples("Ramp", std::move(samples), 1, frequency);
}

inline float Peak(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

// A headless mixer rendered on demand, and a scene to hang sources on.
class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Audio::SetMuted(false);
        Audio::SetVolume(1);
        Audio::InitHeadless(48000, 2);
        scene = std::make_unique<Scene>();
    }
    void TearDown() override {
        scene.reset();
        Audio::Shutdown();
        Audio::SetMuted(false);
        Audio::SetVolume(1);
    }
    AudioSource* NewSource(const std::string& name = "Source") {
        return scene->CreateObject(name)->AddComponent<AudioSource>();
    }
    // One value of channel c at frame i of an interleaved stereo buffer.
    static float At(const std::vector<float>& buffer, int frame, int channel = 0) {
        return buffer[static_cast<size_t>(frame) * 2 + static_cast<size_t>(channel)];
    }

    std::unique_ptr<Scene> scene;
};

}  // namespace engine::testing
