/*
 * Converts WAV and Ogg Vorbis bytes in memory to interleaved floats, and samples back to 16-bit
 * WAV. Decode looks only at the first four bytes to choose a decoder, which then checks the rest
 * itself. The WAV path walks the chunks, validates the format as a whole and only then reads
 * samples, so the sample reader relies on those checks. Encoding goes from floats to 16-bit values
 * to a byte buffer, and writing a file adds only the disk step.
 */
#include "engine/audio/audio_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace engine {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatFloat = 3;
// With this tag the real sample format sits in the sub-format field further into the chunk.
constexpr uint16_t FormatExtensible = 0xFFFE;
// Limit for both decoders; callers may accept fewer channels.
constexpr int MaxChannels = 32;

// Builds the value byte by byte, lowest first, so the result depends on neither the host's byte
// order nor the pointer's alignment.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly four bytes, so the caller must have checked that they exist.
bool Tag(const uint8_t* p, std::string_view tag) {
    return std::memcmp(p, tag.data(), 4) == 0;
}

// Float files may hold anything: NaN reads as silence, the rest is clamped to full scale (in double, so a
// huge 64-bit value does not become an infinite float first).
float FullScale(double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -1.0, 1.0));
}

// Expects a format and bit depth DecodeWav has accepted: float that is not 32-bit is read as
// 64-bit, and PCM that is not 8, 16 or 24 is read as 32-bit.
float ReadSample(const uint8_t* p, uint16_t format, int bits) {
    if (format == FormatFloat) {
        if (bits == 32) {
            uint32_t u = U32(p);
            float f;
            std::memcpy(&f, &u, 4);
            return FullScale(f);
        }
        uint64_t u = static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return FullScale(d);
    }
    switch (bits) {
        case 8:
            // 8-bit WAV is unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives about 0.992.
            return (static_cast<int>(p[0]) - 128) / 128.0f;
        case 16:
            return static_cast<int16_t>(U16(p)) / 32768.0f;
        case 24: {
            // The three bytes go into the top of a 32-bit word so the sign bit lands in place:
            // 0x400000 becomes 0x40000000, which reads as 0.5.
            int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                             (static_cast<uint32_t>(p[1]) << 16) |
                                             (static_cast<uint32_t>(p[2]) << 24));
            return static_cast<float>(v / 2147483648.0);
        }
        default:
            return static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0);
    }
}

// The pointer is taken by reference and moves past what was written, so successive calls lay out
// the file in order. The caller must have sized the buffer.
void PutU16(uint8_t*& p, uint32_t v) {
    *p++ = static_cast<uint8_t>(v & 0xFF);
    *p++ = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void PutU32(uint8_t*& p, uint32_t v) {
    PutU16(p, v & 0xFFFF);
    PutU16(p, v >> 16);
}
void PutTag(uint8_t*& p, std::string_view tag) {
    std::memcpy(p, tag.data(), tag.size());
    p += tag.size();
}

}  // namespace

std::optional<DecodedAudio> AudioCodec::DecodeWav(std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    // The size field at offset 4 is not consulted; the span's own length bounds all reads.
    if (size < 12 || !Tag(data, "RIFF") || !Tag(data + 8, "WAVE")) return std::nullopt;
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    const uint8_t* pcm = nullptr;
    size_t pcmSize = 0;
    size_t pos = 12;
    // This condition keeps the 8-byte chunk header readable and the subtraction for available from
    // wrapping below zero.
    while (pos + 8 <= size) {
        const uint8_t* chunk = data + pos;
        size_t chunkSize = U32(chunk + 4);
        size_t body = pos + 8;
        size_t available = size - body;
        if (Tag(chunk, "fmt ")) {
            if (chunkSize < 16 || chunkSize > available) return std::nullopt;
            format = U16(data + body);
            channels = U16(data + body + 2);
            rate = U32(data + body + 4);
            blockAlign = U16(data + body + 12);
            bits = U16(data + body + 14);
            if (format == FormatExtensible) {
                if (chunkSize < 40) return std::nullopt;
                format = U16(data + body + 24);  // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (Tag(chunk, "data")) {
            pcm = data + body;
            pcmSize = std::min(chunkSize, available);  // a truncated file keeps what it has
            // Stopping here means a format chunk must come before the data, or the file is refused
            // below.
            break;
        }
        if (chunkSize > available) break;
        // Chunks are padded to even length: a 5-byte body at offset 20 puts the next chunk at 26.
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat || !pcm) return std::nullopt;
    if (channels == 0 || channels > MaxChannels || rate == 0 || rate > 1000000) return std::nullopt;
    bool pcmOk = format == FormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floatOk = format == FormatFloat && (bits == 32 || bits == 64);
    if (!pcmOk && !floatOk) return std::nullopt;
    const size_t bytesPerSample = bits / 8u;
    // Samples must be tightly packed, so 16-bit stereo needs a block of 4 bytes. This also makes
    // blockAlign nonzero for the division below.
    if (blockAlign != bytesPerSample * channels) return std::nullopt;

    DecodedAudio out;
    out.channels = channels;
    out.frequency = static_cast<int>(rate);
    // A partial last frame is dropped: 10 bytes with 4-byte blocks give 2 frames. The cap keeps
    // frames times channels within an int.
    out.frames = static_cast<int>(std::min<size_t>(pcmSize / blockAlign, 0x7FFFFFFF / channels));
    out.samples.resize(static_cast<size_t>(out.frames) * channels);
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = ReadSample(pcm + i * bytesPerSample, format, bits);
    return out;
}

std::optional<DecodedAudio> AudioCodec::DecodeVorbis(std::span<const uint8_t> bytes) {
    // The upper limit is there because the Vorbis library takes the length as an int.
    if (bytes.size() < 4 || bytes.size() > 0x7FFFFFFF) return std::nullopt;
    int error = 0;
    stb_vorbis* vorbis =
        stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr);
    if (!vorbis) return std::nullopt;
    stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    if (info.channels <= 0 || info.channels > MaxChannels || info.sample_rate == 0) {
        stb_vorbis_close(vorbis);
        return std::nullopt;
    }
    DecodedAudio out;
    out.channels = info.channels;
    out.frequency = static_cast<int>(info.sample_rate);
    unsigned int expected = stb_vorbis_stream_length_in_samples(vorbis);
    // The length only sizes the reservation; when it is zero or very large this is skipped and the
    // vector grows as blocks arrive.
    if (expected > 0 && expected < (1u << 28))
        out.samples.reserve(static_cast<size_t>(expected) * info.channels);
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    while (true) {
        // The size passed in counts floats but the result counts frames: a stereo block holds 8192
        // floats and returns at most 4096 frames.
        int frames = stb_vorbis_get_samples_float_interleaved(vorbis, info.channels, block.data(),
                                                              static_cast<int>(block.size()));
        if (frames <= 0) break;
        out.samples.insert(out.samples.end(), block.begin(), block.begin() + frames * info.channels);
    }
    stb_vorbis_close(vorbis);
    out.frames = static_cast<int>(out.samples.size() / static_cast<size_t>(out.channels));
    // A stream that yields no frames is refused, whereas a WAV with an empty data chunk decodes to
    // zero frames.
    if (out.frames == 0) return std::nullopt;
    return out;
}

std::optional<DecodedAudio> AudioCodec::Decode(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 4 && Tag(bytes.data(), "RIFF")) return DecodeWav(bytes);
    if (bytes.size() >= 4 && Tag(bytes.data(), "OggS")) return DecodeVorbis(bytes);
    return std::nullopt;
}

std::vector<uint8_t> AudioCodec::EncodeWavPcm16(std::span<const int16_t> values, int channels, int frequency) {
    channels = std::max(1, channels);
    const uint32_t dataSize = static_cast<uint32_t>(values.size() * 2);
    std::vector<uint8_t> out(44 + static_cast<size_t>(dataSize));
    uint8_t* p = out.data();
    PutTag(p, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence 36 and not 44: four values make 8
    // data bytes, a RIFF size of 44 and a 52-byte file.
    PutU32(p, 36 + dataSize);
    PutTag(p, "WAVEfmt ");
    PutU32(p, 16);
    PutU16(p, FormatPcm);
    PutU16(p, static_cast<uint32_t>(channels));
    PutU32(p, static_cast<uint32_t>(frequency));
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    PutU32(p, static_cast<uint32_t>(frequency * channels * 2));
    PutU16(p, static_cast<uint32_t>(channels * 2));
    PutU16(p, 16);
    PutTag(p, "data");
    PutU32(p, dataSize);
    for (int16_t v : values) PutU16(p, static_cast<uint16_t>(v));
    return out;
}

std::vector<uint8_t> AudioCodec::EncodeWav16(std::span<const float> samples, int channels, int frequency) {
    std::vector<int16_t> values(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const float s = samples[i];
        float v = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        // Full scale is uneven: 1.0 scales to 32768 and is held to 32767, while -1.0 reaches
        // -32768. Since decoding divides by 32768, decoded 16-bit samples encode back to the same
        // values.
        values[i] = static_cast<int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
    }
    return EncodeWavPcm16(values, channels, frequency);
}

bool AudioCodec::WriteWav16(const std::filesystem::path& path, std::span<const float> samples, int channels,
                            int frequency) {
    std::vector<uint8_t> bytes = EncodeWav16(samples, channels, frequency);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace engine
