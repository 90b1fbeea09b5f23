#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// Decoded audio: interleaved floats in -1..1.
struct DecodedAudio {
    std::vector<float> samples;
    int channels = 0;
    int frames = 0;
    int frequency = 0;
};

// WAV (PCM 8/16/24/32-bit, IEEE float 32/64, extensible) and Ogg Vorbis decoding; 16-bit WAV
// encoding. Decoders return nothing for malformed or unsupported input.
class AudioCodec {
public:
    static std::optional<DecodedAudio> DecodeWav(std::span<const uint8_t> bytes);
    static std::optional<DecodedAudio> DecodeVorbis(std::span<const uint8_t> bytes);
    // Picks the decoder from the data's signature ("RIFF" or "OggS").
    static std::optional<DecodedAudio> Decode(std::span<const uint8_t> bytes);

    // 16-bit PCM WAV of interleaved values already in the 16-bit range.
    static std::vector<uint8_t> EncodeWavPcm16(std::span<const int16_t> values, int channels, int frequency);
    // 16-bit PCM WAV of interleaved samples: value x 32768, clamped to the 16-bit range.
    static std::vector<uint8_t> EncodeWav16(std::span<const float> samples, int channels, int frequency);
    static bool WriteWav16(const std::filesystem::path& path, std::span<const float> samples, int channels,
                           int frequency);
};

}  // namespace engine
