/*
 * Feeds hand-built and deliberately damaged sound files to AudioCodec and AudioClip and checks the
 * floats, sizes and refusals that come back. Wav() assembles a file byte by byte, and FloatBytes()
 * and DoubleBytes() supply its payload for the floating-point formats, so the decoder is tested
 * against bytes it did not write itself. The encoder is then checked by decoding its own output.
 * The Ogg Vorbis tests read a recorded file from the test data directory and judge it by peak and
 * zero crossings, because lossy samples cannot be compared one by one. The clip tests go through
 * the file system, the clip cache and the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_codec.h"
#include "engine/core/log.h"

namespace engine {
namespace {

// A WAV file built by hand: format tag, channels, rate, bits and raw sample bytes.
std::vector<uint8_t> Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                         const std::vector<uint8_t>& pcm, bool extensible = false) {
    std::vector<uint8_t> out;
    // WAV fields are little-endian, so the low byte goes first. Bits above the lowest 16 are
    // dropped, which lets callers pass wider arithmetic results.
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    uint32_t fmtSize = extensible ? 40 : 16;
    tag("RIFF");
    // The RIFF size counts everything after itself: WAVE, the fmt chunk, the LIST chunk with its
    // pad byte (8 + 6) and the data chunk. Four sample bytes in the plain form give 4 + 24 + 14 +
    // 12 = 54, a file of 62 bytes.
    u32(4 + 8 + fmtSize + 8 + 6 + 8 + static_cast<uint32_t>(pcm.size()));
    tag("WAVE");
    tag("fmt ");
    u32(fmtSize);
    // In the extensible form the tag holds 0xFFFE and the real format moves into the extension
    // below, so a decoder that looks only here would refuse the file.
    u16(extensible ? 0xFFFE : format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(channels * bits / 8);
    u16(bits);
    if (extensible) {
        // The extension is 22 bytes: 2 for valid bits, 4 for the channel mask and 16 for the
        // sub-format. With this 2-byte size field it accounts for the step from 16 to 40 in the
        // chunk size.
        u16(22);
        u16(bits);
        u32(0);
        // The first two bytes of the 16-byte sub-format carry the format tag, and the other 14 are
        // left zero here.
        u16(format);
        for (int i = 0; i < 14; ++i) out.push_back(0);
    }
    tag("LIST");  // an unrelated chunk before the data, odd-sized (padded)
    // The size field says 5 although six bytes follow. A reader has to step over the pad byte, or
    // it would look for the data chunk one byte too early.
    u32(5);
    for (int i = 0; i < 6; ++i) out.push_back('x');
    tag("data");
    u32(static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float v : values) {
        uint8_t b[4];
        // Copies the float's memory as it is, so the result has WAV byte order on a little-endian
        // machine.
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

std::vector<uint8_t> DoubleBytes(std::initializer_list<double> values) {
    std::vector<uint8_t> out;
    for (double v : values) {
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        out.insert(out.end(), b, b + 8);
    }
    return out;
}

TEST(AudioCodecTest, DecodesEverySupportedSampleFormat) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int channels;
        std::vector<float> expected;
    };
    // Each expected value is the integer divided by its negative full scale. 8-bit samples are
    // unsigned around 128, so 255 gives 127/128 and 0 gives -1. In 16 bits 0x4000 is 16384/32768 =
    // 0.5, and in 24 bits 0x800000 is the most negative value, -1.
    const Case cases[] = {
        {"8-bit", Wav(1, 1, 22050, 8, {128, 255, 0}), 1, {0.0f, 127 / 128.0f, -1.0f}},
        {"16-bit stereo", Wav(1, 2, 48000, 16, {0x00, 0x40, 0x00, 0xC0}), 2, {0.5f, -0.5f}},
        {"24-bit", Wav(1, 1, 44100, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}), 1, {0.5f, -1.0f}},
        {"32-bit", Wav(1, 1, 48000, 32, {0x00, 0x00, 0x00, 0x20}), 1, {0.25f}},
        {"float", Wav(3, 1, 48000, 32, FloatBytes({0.75f, -0.125f})), 1, {0.75f, -0.125f}},
        {"double", Wav(3, 1, 48000, 64, DoubleBytes({0.75, -0.125})), 1, {0.75f, -0.125f}},
        {"extensible 16-bit", Wav(1, 1, 48000, 16, {0x00, 0x20}, true), 1, {0.25f}},
    };
    for (const Case& c : cases) {
        auto decoded = AudioCodec::Decode(c.file);
        // Stops the test on a failed decode, because the lines after it dereference the result.
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(decoded->channels, c.channels) << c.what;
        EXPECT_EQ(decoded->frames, static_cast<int>(c.expected.size()) / c.channels) << c.what;
        ASSERT_EQ(decoded->samples.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(decoded->samples[i], c.expected[i], 1e-6f) << c.what << " " << i;
    }
}

TEST(AudioCodecTest, FloatSamplesAreClampedToFullScaleAndNaNIsSilence) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // 1e300 is a finite double but an infinite float.
    const std::vector<double> values = {1e300, -1e300, 1e39, 1.5, -1.0000001, nan, inf, -inf, 0.5};
    const std::vector<float> expected = {1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.5f};
    std::vector<uint8_t> doubles, floats;
    for (double v : values) {
        auto d = DoubleBytes({v});
        // Narrowing first sends the same list through the 32-bit path, where the huge values
        // arrive as infinities. In the 64-bit file they are still finite and must be clamped
        // without turning into anything else.
        auto f = FloatBytes({static_cast<float>(v)});
        doubles.insert(doubles.end(), d.begin(), d.end());
        floats.insert(floats.end(), f.begin(), f.end());
    }
    for (int bits : {32, 64}) {
        auto decoded =
            AudioCodec::Decode(Wav(3, 1, 48000, static_cast<uint16_t>(bits), bits == 64 ? doubles : floats));
        ASSERT_TRUE(decoded) << bits;
        ASSERT_EQ(decoded->samples.size(), expected.size()) << bits;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(decoded->samples[i], expected[i]) << bits << "-bit value " << values[i];
    }
}

// Round trip through the 16-bit encoder: 300 sine samples plus two out-of-range ones make 302
// samples, or 151 stereo frames.
TEST(AudioCodecTest, EncodedWavReadsBackWithinOneStep) {
    std::vector<float> samples;
    for (int i = 0; i < 300; ++i) samples.push_back(std::sin(i * 0.1f) * 0.9f);
    samples.push_back(1.5f);  // clamped
    samples.push_back(-2.0f);
    std::vector<uint8_t> bytes = AudioCodec::EncodeWav16(samples, 2, 44100);
    // 44 bytes is the bare header: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data
    // chunk's own header. Each sample then takes two bytes.
    ASSERT_EQ(bytes.size(), 44 + samples.size() * 2);
    auto decoded = AudioCodec::DecodeWav(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_EQ(decoded->frequency, 44100);
    EXPECT_EQ(decoded->frames, 151);
    // Half a step is the largest error that rounding to the nearest value can make. An encoder
    // that cut the fraction off would miss by up to a whole step and fail here.
    for (size_t i = 0; i < 300; ++i) EXPECT_NEAR(decoded->samples[i], samples[i], 0.5f / 32768 + 1e-7f);
    // The largest 16-bit value decodes to 32767/32768, about 0.00003 short of one, so the clamped
    // samples need a wider tolerance.
    EXPECT_NEAR(decoded->samples[300], 1.0f, 1e-4f);
    EXPECT_NEAR(decoded->samples[301], -1.0f, 1e-4f);
}

TEST(AudioCodecTest, RejectsBrokenFilesWithoutReadingPastThem) {
    std::vector<uint8_t> good = Wav(1, 1, 48000, 16, {0, 0, 0, 0});
    // The length must not exceed the 62 bytes of the good file, since the iterator is not checked.
    auto truncated = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> badChannels = Wav(1, 0, 48000, 16, {0, 0});
    std::vector<uint8_t> badBits = Wav(1, 1, 48000, 12, {0, 0});
    std::vector<uint8_t> badFormat = Wav(2, 1, 48000, 16, {0, 0});  // ADPCM
    std::vector<uint8_t> badRate = Wav(1, 1, 0, 16, {0, 0});
    std::vector<uint8_t> hugeFmt = good;
    // Offset 16 follows the 12-byte RIFF header and the chunk's own tag. The two bytes turn the
    // size into 65535 in a 62-byte file.
    hugeFmt[16] = 0xFF;  // fmt chunk size far past the end
    hugeFmt[17] = 0xFF;
    // The cuts fall at different depths: nothing at all, one byte short of the 12-byte RIFF
    // header, and in the middle of the fmt chunk, which ends at byte 36. The last entry has an Ogg
    // signature with almost nothing behind it.
    for (const auto& bytes : {truncated(0), truncated(11), truncated(30), badChannels, badBits, badFormat,
                              badRate, hugeFmt, std::vector<uint8_t>{'O', 'g', 'g', 'S', 1, 2, 3}})
        EXPECT_FALSE(AudioCodec::Decode(bytes));
    // A data chunk cut short keeps its whole frames.
    auto cut = AudioCodec::Decode(truncated(good.size() - 1));
    // 61 bytes leave three of the four announced data bytes: one whole 16-bit frame and half of
    // another, which is dropped.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frames, 1);
}

// 0.25 s at 44.1 kHz: 441 Hz at 0.5 on the left, 882 Hz at 0.25 on the right.
TEST(AudioCodecTest, DecodesOggVorbisToInterleavedFloats) {
    auto clip = AudioClip::LoadFile(std::filesystem::path(KAGIRO_AUDIO_TEST_DATA) / "two-tones.ogg");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Channels(), 2);
    EXPECT_EQ(clip->Frequency(), 44100);
    EXPECT_EQ(clip->Frames(), 11025);
    auto data = clip->Data();
    for (int channel : {0, 1}) {
        float peak = 0;
        int crossings = 0;
        // Starts and stops well inside the 11025 frames, so the clip's edges do not affect the
        // measurement. The loop compares 9000 neighbouring pairs.
        for (int i = 1000; i < 10000; ++i) {
            float a = data[static_cast<size_t>((i - 1) * 2 + channel)],
                  b = data[static_cast<size_t>(i * 2 + channel)];
            peak = std::max(peak, std::abs(b));
            // Zero counts as positive here, so a sample that lands exactly on zero is not counted
            // as two crossings.
            if ((a < 0) != (b < 0)) ++crossings;
        }
        EXPECT_NEAR(peak, channel == 0 ? 0.5f : 0.25f, 0.03f) << channel;
        // A sine crosses zero twice per cycle. 441 Hz over 9000 frames is 90 cycles or 180
        // crossings, and 180 / 2 x 44100 / 9000 gives 441 back. One crossing more or less moves
        // the result by 2.45 Hz.
        double hz = crossings / 2.0 * 44100 / 9000;
        EXPECT_NEAR(hz, channel == 0 ? 441 : 882, 10) << channel;
    }
}

TEST(AudioCodecTest, BrokenOggVorbisIsRejectedOrCut) {
    std::ifstream file(std::filesystem::path(KAGIRO_AUDIO_TEST_DATA) / "two-tones.ogg", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Guards the cuts below, which need at least 3000 bytes and subtract 100 from the size. It
    // also catches a data file that could not be opened.
    ASSERT_GT(bytes.size(), 4000u);
    for (size_t keep : {size_t{4}, size_t{60}, size_t{3000}, bytes.size() - 100}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        auto decoded = AudioCodec::Decode(cut);
        if (decoded) {
            EXPECT_LE(decoded->frames, 11025) << keep;
            // The short prefixes cannot hold the whole sound. Losing only the last 100 bytes may
            // still leave every frame, so that case has just the upper bound.
            if (keep <= 3000) {
                EXPECT_LT(decoded->frames, 11025) << keep;
            }
        }
    }
    std::vector<uint8_t> garbled = bytes;
    // XOR with a non-zero value changes every byte it touches. The first 200 bytes stay intact, so
    // the damage starts beyond the opening of the stream.
    for (size_t i = 200; i < garbled.size(); i += 7) garbled[i] ^= 0x5A;
    auto decoded = AudioCodec::Decode(garbled);  // whatever comes out, it must not crash
    if (decoded) {
        EXPECT_EQ(decoded->channels, 2);
    }
}

TEST(AudioClipTest, MissingClipIsNullAndLoggedOnce) {
    // A miss remembered from an earlier test would swallow the warning counted here.
    AudioClip::ClearCache();
    int warnings = 0;
    // Only lines that end in exactly this name are counted, so the path with dots and the empty
    // name below cannot add to the total.
    int id = Log::AddListener([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warning && line.ends_with(": NoSuchClip")) ++warnings;
    });
    EXPECT_EQ(AudioClip::Load("NoSuchClip"), nullptr);
    EXPECT_EQ(AudioClip::Load("NoSuchClip"), nullptr);
    EXPECT_EQ(AudioClip::Load("../NoSuchClip"), nullptr);
    EXPECT_EQ(AudioClip::Load(""), nullptr);
    // The listener refers to a local counter, so it has to be gone before the test returns.
    Log::RemoveListener(id);
    EXPECT_EQ(warnings, 1);
}

TEST(AudioClipTest, LoadsAFileAndMakesClipsAtRunTime) {
    auto path = std::filesystem::temp_directory_path() / "kagiro-audio-clip-test.wav";
    std::vector<float> samples = {0.5f, -0.25f, 0.125f, 0.0f};
    ASSERT_TRUE(AudioCodec::WriteWav16(path, samples, 2, 22050));
    auto clip = AudioClip::LoadFile(path);
    // Deleting the file before the clip is inspected shows that the clip holds its samples in
    // memory and does not go back to the disk.
    std::filesystem::remove(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Name(), "kagiro-audio-clip-test");
    EXPECT_EQ(clip->Channels(), 2);
    EXPECT_EQ(clip->Frames(), 2);
    EXPECT_EQ(clip->Frequency(), 22050);
    std::vector<float> data(4);
    ASSERT_TRUE(clip->GetData(data));
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(data[i], samples[i], 1.0f / 32767);
    EXPECT_EQ(AudioClip::LoadFile(path), nullptr);  // gone now

    // A clip made at run time has its full length from the start: 48000 frames at 48000 Hz last
    // one second, and the sample storage is already there to read.
    auto made = AudioClip::Create("Dynamic six-cylinder engine", 48000, 1, 48000);
    EXPECT_EQ(made->Frames(), 48000);
    EXPECT_FLOAT_EQ(made->Length(), 1.0f);
    EXPECT_TRUE(made->LoadAudioData());
    EXPECT_EQ(made->Data().size(), 48000u);
}

}  // namespace
}  // namespace engine
