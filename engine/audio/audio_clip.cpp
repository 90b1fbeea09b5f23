/*
 * Turns silence, raw samples or sound files into clips that share their sample buffer with whoever
 * plays it. Loading by name checks the cache, resolves a path through the asset roots, decodes the
 * file and ends in FromSamples, which settles the buffer's shape. The cache mutex guards only the
 * two name tables, not the clips themselves. Writing to a clip whose buffer is shared first gives
 * the clip its own copy.
 */
#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "engine/assets/assets.h"
#include "engine/audio/audio_codec.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// The transparent comparison lets both tables be searched with a string_view without building a
// string.
struct ClipCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips;
    std::set<std::string, std::less<>> missing;  // logged once
};

ClipCache& Cache() {
    static ClipCache cache;
    return cache;
}

// A file that cannot be opened gives no bytes, which the decoder refuses for want of a signature,
// so LoadFile reports both cases with one warning.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

AudioClip::AudioClip(std::string name, std::shared_ptr<ClipBuffer> buffer)
    : name_(std::move(name)), buffer_(std::move(buffer)) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int frames, int channels, int frequency,
                                             bool /*stream*/) {
    auto buffer = std::make_shared<ClipBuffer>();
    // Out-of-range shapes are corrected, not refused: 0 channels become 1, negative frames become
    // 0, and a frequency of at least 1 keeps Length() from dividing by zero.
    buffer->channels = std::clamp(channels, 1, AudioMixer::MaxChannels);
    buffer->frames = std::max(0, frames);
    buffer->frequency = std::max(1, frequency);
    buffer->samples.assign(static_cast<size_t>(buffer->frames) * buffer->channels, 0.0f);
    return std::make_shared<AudioClip>(std::move(name), std::move(buffer));
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<float> samples, int channels,
                                                  int frequency) {
    auto buffer = std::make_shared<ClipBuffer>();
    buffer->channels = std::clamp(channels, 1, AudioMixer::MaxChannels);
    buffer->frequency = std::max(1, frequency);
    // A trailing partial frame is dropped: 7 samples in stereo make 3 frames and the vector
    // shrinks to 6. The channel count is clamped first so the division is never by zero.
    buffer->frames = static_cast<int>(samples.size() / static_cast<size_t>(buffer->channels));
    samples.resize(static_cast<size_t>(buffer->frames) * buffer->channels);
    buffer->samples = std::move(samples);
    return std::make_shared<AudioClip>(std::move(name), std::move(buffer));
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& path, std::string name) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::optional<DecodedAudio> decoded = AudioCodec::Decode(bytes);
    // The channel count is checked here because FromSamples would clamp a larger one and then
    // split the interleaved data at the wrong places.
    if (!decoded || decoded->channels > AudioMixer::MaxChannels) {
        Log::Warning("Audio clip could not be read: " + path.string());
        return nullptr;
    }
    if (name.empty()) name = path.stem().string();
    return FromSamples(std::move(name), std::move(decoded->samples), decoded->channels, decoded->frequency);
}

std::shared_ptr<AudioClip> AudioClip::Load(std::string_view name) {
    ClipCache& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.clips.find(name); it != cache.clips.end()) return it->second;
        if (cache.missing.contains(name)) return nullptr;
    }
    std::shared_ptr<AudioClip> clip;
    // An invalid name skips the search and is then recorded as missing like any other. Searching
    // and decoding run without the lock, so a slow file does not hold up other lookups.
    if (Assets::IsValidName(name)) {
        std::optional<std::filesystem::path> path =
            Assets::Resolve("audio/" + std::string(name), {".wav", ".ogg"});
        if (!path) path = Assets::Resolve(name, {".wav", ".ogg"});
        if (path) clip = LoadFile(*path, std::string(name));
    }
    std::lock_guard lock(cache.mutex);
    if (!clip) {
        // The insert succeeds only the first time, which limits the warning to one per name until
        // ClearCache. A file that exists but cannot be decoded also ends up here.
        if (cache.missing.insert(std::string(name)).second)
            Log::Warning("Audio clip not found: " + std::string(name));
        return nullptr;
    }
    // If another thread cached the same name meanwhile, emplace keeps that entry and this clip is
    // dropped, so both callers share one object.
    auto [it, inserted] = cache.clips.emplace(std::string(name), clip);
    return it->second;
}

int AudioClip::Preload(std::span<const std::string> names) {
    int found = 0;
    for (const std::string& name : names)
        if (Load(name)) ++found;
    return found;
}

// Clips already handed out stay valid through their own pointers; the next Load of such a name
// makes a separate clip, and missing names are searched again.
void AudioClip::ClearCache() {
    ClipCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.clips.clear();
    cache.missing.clear();
}

float AudioClip::Length() const {
    return static_cast<float>(static_cast<double>(buffer_->frames) / buffer_->frequency);
}

std::vector<float> AudioClip::MonoSamples() const {
    const size_t channels = static_cast<size_t>(std::max(1, buffer_->channels));
    const std::vector<float>& data = buffer_->samples;
    std::vector<float> mono(data.size() / channels, 0.0f);
    for (size_t f = 0; f < mono.size(); ++f) {
        float sum = 0.0f;
        // A stereo frame of 1.0 and 0.5 gives 0.5 + 0.25 = 0.75.
        for (size_t c = 0; c < channels; ++c) sum += data[f * channels + c] / static_cast<float>(channels);
        mono[f] = sum;
    }
    return mono;
}

bool AudioClip::GetData(std::span<float> out, int offsetFrames) const {
    // An offset equal to the frame count is allowed: nothing is copied and the output is all
    // zeros.
    if (offsetFrames < 0 || offsetFrames > buffer_->frames) return false;
    size_t start = static_cast<size_t>(offsetFrames) * buffer_->channels;
    // With 100 stereo frames, offset 90 and room for 40 floats, start is 180 and n is 20; the
    // other 20 floats are zeroed.
    size_t n = std::min(out.size(), buffer_->samples.size() - start);
    std::copy_n(buffer_->samples.begin() + static_cast<std::ptrdiff_t>(start), n, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
    return true;
}

bool AudioClip::SetData(std::span<const float> data, int offsetFrames) {
    if (offsetFrames < 0 || offsetFrames > buffer_->frames) return false;
    // Sources keep a reference to the buffer they play: copy instead of writing under them.
    if (buffer_.use_count() > 1) buffer_ = std::make_shared<ClipBuffer>(*buffer_);
    size_t start = static_cast<size_t>(offsetFrames) * buffer_->channels;
    // Samples past the clip's end are ignored and the call still returns true; the clip never
    // grows.
    size_t n = std::min(data.size(), buffer_->samples.size() - start);
    std::copy_n(data.begin(), n, buffer_->samples.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}

}  // namespace engine
