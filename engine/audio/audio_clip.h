#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_mixer.h"

namespace engine {

// Sound data: interleaved float samples with a channel count, a frame count and a frequency.
// Clips loaded by name are cached for the run; clips made at run time belong to their maker.
class AudioClip {
public:
    // A silent clip of the given shape, made at run time (stream is accepted and ignored:
    // the data is always held in memory).
    static std::shared_ptr<AudioClip> Create(std::string name, int frames, int channels, int frequency,
                                             bool stream = false);
    // A clip of decoded data.
    static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<float> samples, int channels,
                                                  int frequency);
    // A WAV or Ogg Vorbis file; null (and a warning) when it cannot be read.
    static std::shared_ptr<AudioClip> LoadFile(const std::filesystem::path& path, std::string name = {});

    // The clip called name in the asset roots: "audio/<name>" then "<name>", as .wav or .ogg.
    // Cached; a missing clip is null and logged once.
    static std::shared_ptr<AudioClip> Load(std::string_view name);
    // Loads the named clips ahead of use; returns how many were found.
    static int Preload(std::span<const std::string> names);
    static void ClearCache();  // tests

    const std::string& Name() const { return name_; }
    int Channels() const { return buffer_->channels; }
    int Frequency() const { return buffer_->frequency; }
    int Frames() const { return buffer_->frames; }
    float Length() const;  // seconds

    // The clip's data is decoded when it is made or loaded: always true.
    bool LoadAudioData() { return true; }
    bool IsLoaded() const { return true; }

    // Copies interleaved samples starting at frame offsetFrames; false when out of range.
    bool GetData(std::span<float> out, int offsetFrames = 0) const;
    std::span<const float> Data() const { return buffer_->samples; }
    // One value a frame: the sum of the frame's samples each divided by the channel count.
    std::vector<float> MonoSamples() const;
    // Writes interleaved samples starting at frame offsetFrames (as much as fits).
    // A voice already playing keeps the data it started with.
    bool SetData(std::span<const float> data, int offsetFrames = 0);

    // The data as the mixer plays it.
    std::shared_ptr<const ClipBuffer> Buffer() const { return buffer_; }

    AudioClip(std::string name, std::shared_ptr<ClipBuffer> buffer);

private:
    std::string name_;
    std::shared_ptr<ClipBuffer> buffer_;
};

}  // namespace engine
