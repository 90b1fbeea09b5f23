/*
 * Checks the trailer's sound mix sample by sample, and the fixed rules that pace and drive its
 * filming. Sounds holds small generated clips and hands them by name to a TrailerAudio, which
 * loads them while it is constructed. Impact then adds crash voices, each Frame call appends one
 * video frame of interleaved stereo to output, and Encode turns output into 16-bit WAV bytes.
 * Voices, noise generator and scrape position carry over between Frame calls, so each case builds
 * a new mixer. The capture tests call static functions and need none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

#include "engine/audio/audio_clip.h"
#include "presentation/crash_sound.h"
#include "review/racing_trailer_capture.h"
#include "review/trailer_audio.h"

namespace KagiroRacing {
namespace {

using engine::AudioClip;
using engine::Vector3;

// Output values appended by one Frame call. FramesPerVideoFrame is 1600, as 900 calls make
// 2,880,000 values, so a block holds 3200 and its last value belongs to the right channel.
constexpr int Values = 2 * TrailerAudio::FramesPerVideoFrame;

std::shared_ptr<AudioClip> Constant(const std::string& name, float value, int frames, int rate = 48000,
                                    int channels = 1) {
    return AudioClip::FromSamples(name, std::vector<float>(static_cast<size_t>(frames * channels), value), channels,
                                  rate);
}

// Every sound the mix loads, as small made-up clips: a sine for the engine recording, a constant
// level for the rest, so what reaches the output can be read back exactly.
struct Sounds {
    std::map<std::string, std::shared_ptr<AudioClip>> clips;
    Sounds() {
        std::vector<float> core(4800);
        for (size_t i = 0; i < core.size(); ++i) core[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
        clips["EngineCore"] = AudioClip::FromSamples("EngineCore", core, 1, 48000);
        clips["GuardrailScrape"] = Constant("GuardrailScrape", 0.5f, 1000);
        for (const char* name : {"CrashTap", "CrashLight", "CrashMedium", "CrashImpact"})
            clips[name] = Constant(name, 0.5f, 1000);
    }
    // The returned function keeps a pointer to this object, so a Sounds must outlive its source;
    // the tests declare it before the mixer, which is therefore destroyed first. An unknown name
    // gives null.
    TrailerAudio::ClipSource Source() const {
        return [this](const std::string& name) {
            auto it = clips.find(name);
            return it == clips.end() ? nullptr : it->second;
        };
    }
};

// memcpy reads at any alignment but in the machine's own byte order, so the little-endian WAV
// fields need a little-endian machine. The caller keeps offset + 2 within the vector.
int16_t At(const std::vector<uint8_t>& bytes, size_t offset) {
    int16_t v;
    std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

int32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// first and count are in stereo frames, not values; channel is 0 for left and 1 for right. count
// must not be zero, as the sum is divided by it.
float Rms(const std::vector<float>& output, size_t first, size_t count, int channel) {
    double sum = 0.0;
    for (size_t f = first; f < first + count; ++f) sum += output[2 * f + channel] * output[2 * f + channel];
    return static_cast<float>(std::sqrt(sum / count));
}

TEST(TrailerAudio, WavHeaderFullScaleAndClipping) {
    Sounds sounds;
    TrailerAudio mix(sounds.Source());
    ASSERT_FALSE(mix.Failed());
    // Setting output directly skips the mixing, so Encode gets values beyond full scale and a NaN,
    // which must come out as 0. Eight values make 16 bytes after the 44-byte header.
    mix.output = {-1.5f, -0.5f, 0.0f, 1.2f, 0.99999f, -1.0f, NAN, 0.25f};
    const std::vector<uint8_t> bytes = mix.Encode();
    ASSERT_EQ(bytes.size(), 44u + 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Word(bytes, 4), 36 + 16);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Word(bytes, 16), 16);
    EXPECT_EQ(At(bytes, 20), 1);
    EXPECT_EQ(At(bytes, 22), 2);
    EXPECT_EQ(Word(bytes, 24), 48000);
    EXPECT_EQ(Word(bytes, 28), 192000);
    EXPECT_EQ(At(bytes, 32), 4);
    EXPECT_EQ(At(bytes, 34), 16);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(Word(bytes, 40), 16);
    // Full scale is 32760; values truncate toward zero; anything past full scale stays at it.
    const int16_t expected[] = {-32760, -16380, 0, 32760, 32759, -32760, 0, 8190};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(At(bytes, 44 + 2 * i), expected[i]) << i;
}

TEST(TrailerAudio, NoiseSequenceAndMixDown) {
    Sounds sounds;
    sounds.clips["Stereo"] = AudioClip::FromSamples("Stereo", {0.2f, 0.4f, -1.0f, 0.0f}, 2, 22050);
    TrailerAudio mix(sounds.Source());
    // Loading the sounds must draw no noise, so the generator still holds its starting value. One
    // extra draw would shift the three values expected below.
    EXPECT_EQ(mix.random, 16437u);
    const float noise[] = {0.706145167350769f, -0.8391661643981934f, 0.1611020565032959f};
    for (float value : noise) EXPECT_FLOAT_EQ(mix.Noise(), value);

    const TrailerAudio::Clip* stereo = mix.Load("Stereo");
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->rate, 22050);
    ASSERT_EQ(stereo->samples.size(), 2u);
    // Loading averages the channels, (0.2 + 0.4) / 2 = 0.3 and (-1 + 0) / 2 = -0.5, and keeps the
    // clip's own rate.
    EXPECT_FLOAT_EQ(stereo->samples[0], 0.3f);
    EXPECT_FLOAT_EQ(stereo->samples[1], -0.5f);
    EXPECT_EQ(mix.Load("Stereo"), stereo);  // cached
    EXPECT_EQ(mix.Load("CrashTap")->samples, std::vector<float>(1000, 0.5f));
}

TEST(TrailerAudio, MissingSoundIsNamed) {
    Sounds sounds;
    // The clip has to go before the mixer is built, since the constructor does the loading.
    sounds.clips.erase("CrashMedium");
    TrailerAudio mix(sounds.Source());
    EXPECT_TRUE(mix.Failed());
    EXPECT_EQ(mix.Missing(), "CrashMedium");
}

TEST(TrailerAudio, SampleReadsBetweenSourceSamples) {
    // Position 1.5 lies halfway from 1 to 3 and gives 2. At 2.7 there is no next sample to blend
    // with, so the last one is held; from the clip's length on, and before 0, the result is
    // silence.
    const TrailerAudio::Clip clip{{0.0f, 1.0f, 3.0f}, 48000};
    const struct {
        double at;
        float value;
    } cases[] = {{0.0, 0.0f}, {0.25, 0.25f}, {1.5, 2.0f}, {2.0, 3.0f}, {2.7, 3.0f}, {3.0, 0.0f}, {-0.5, 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(TrailerAudio::Sample(clip, c.at), c.value) << c.at;
}

// Impact voices: their level, their speed at normal and slow playback and their end.
TEST(TrailerAudio, ImpactVoicesPlayAtTheirRateAndEnd) {
    // The read position moves by clipRate / 48000 per output frame, and by 0.7 of that at half
    // playback, so a 24 kHz clip reaches 800 in a block of 1600. At half playback 1000 samples
    // last 1428.6 frames: frame 1428 reads 999.6 and still sounds, frame 1429 reads 1000.3 and is
    // silent.
    const struct {
        int clipFrames;
        int clipRate;
        float playback;
        int silentFrom;      // first output frame after the voice's last source sample; -1 still playing
        double cursorAfter;  // the voice's read position after the block (when it plays on)
    } cases[] = {
        {1000, 48000, 1.0f, 1000, 0.0},
        {1000, 24000, 1.0f, -1, 800.0},
        {2000, 48000, 0.5f, -1, 1600 * 0.7},
        {1000, 48000, 0.5f, 1429, 0.0},
    };
    for (const auto& c : cases) {
        Sounds sounds;
        sounds.clips["CrashLight"] = Constant("CrashLight", 0.5f, c.clipFrames, c.clipRate);
        TrailerAudio mix(sounds.Source());
        // Impact kind 1 plays CrashLight, the clip replaced above. The speed is in km/h, while
        // ImpactVolume gets m/s: 90 / 3.6 = 25.
        mix.Impact({1, 90.0f});
        ASSERT_EQ(mix.voices.size(), 1u);
        const float gain = std::min(CrashSound::ImpactVolume(90.0f / 3.6f), 1.1f);
        EXPECT_FLOAT_EQ(mix.voices[0].gain, gain);
        mix.Frame({}, Vector3::Zero(), Vector3::Right(), false, c.playback);
        ASSERT_EQ(mix.output.size(), static_cast<size_t>(Values));
        EXPECT_FLOAT_EQ(mix.output[0], std::tanh(0.5f * gain * 0.8f));
        EXPECT_EQ(mix.output[0], mix.output[1]);
        if (c.silentFrom < 0) {
            ASSERT_EQ(mix.voices.size(), 1u);
            EXPECT_NEAR(mix.voices[0].cursor, c.cursorAfter, 1e-6);
            EXPECT_GT(mix.output[Values - 2], 0.0f);
        } else {
            EXPECT_TRUE(mix.voices.empty());
            EXPECT_GT(mix.output[2 * (c.silentFrom - 1)], 0.0f);
            EXPECT_EQ(mix.output[2 * c.silentFrom], 0.0f);
            EXPECT_EQ(mix.output[Values - 1], 0.0f);
        }
    }
}

TEST(TrailerAudio, LoudVoicesSaturateBelowFullScale) {
    Sounds sounds;
    sounds.clips["CrashImpact"] = Constant("CrashImpact", 4.0f, 4000);
    TrailerAudio mix(sounds.Source());
    // Three voices of level 4 at the capped gain sum to 3 * 4 * 1.1 * 0.8 = 10.56. tanh of that
    // rounds to 1 in float, so the quantised peak is 32760, still inside int16.
    for (int i = 0; i < 3; ++i) mix.Impact({3, 300.0f});
    mix.Frame({}, Vector3::Zero(), Vector3::Right(), false, 1.0f);
    const float peak = std::tanh(3 * 4.0f * 1.1f * 0.8f);
    EXPECT_FLOAT_EQ(mix.output[0], peak);
    EXPECT_LE(mix.output[0], 1.0f);
    EXPECT_EQ(TrailerAudio::Quantise(peak), static_cast<int16_t>(peak * 32760.0f));
}

TEST(TrailerAudio, ScrapeLoopsAtItsPitch) {
    Sounds sounds;
    TrailerAudio mix(sounds.Source());
    TrailerAudio::Scene scene;
    scene.scrapeGain = 1.0f;
    scene.scrapePitch = 1.0f;
    mix.Frame(scene, Vector3::Zero(), Vector3::Right(), false, 1.0f);
    EXPECT_FLOAT_EQ(mix.output[0], std::tanh(0.5f * 0.6f));
    EXPECT_FLOAT_EQ(mix.output[Values - 1], std::tanh(0.5f * 0.6f));  // wrapped round, still sounding
    // The position wraps at the clip's 1000 samples, so 1600 frames end at 600. At pitch 0.5 the
    // next block adds 800 and ends at 400: the loop keeps moving even at zero gain.
    EXPECT_NEAR(mix.scrapeAt, 600.0, 1e-6);
    scene.scrapePitch = 0.5f;
    scene.scrapeGain = 0.0f;
    mix.Frame(scene, Vector3::Zero(), Vector3::Right(), false, 1.0f);
    EXPECT_NEAR(mix.scrapeAt, 400.0, 1e-6);
    EXPECT_EQ(mix.output[Values], 0.0f);
}

// The pit-service noise: on between 12 % and 82 % of the service, gated eight times over it.
TEST(TrailerAudio, ServiceNoiseWindowAndGate) {
    const struct {
        bool servicing;
        float duration;
        float remaining;
        bool advances;
        bool sounds;
    } cases[] = {
        {true, 10.0f, 5.0f, true, true},      // a = 0.5, 8a = 4.0: open
        {true, 10.0f, 4.5f, true, false},     // a = 0.55, frac(4.4) >= 0.38: closed, generator runs
        {true, 10.0f, 9.5f, false, false},    // a = 0.05: before the window
        {true, 10.0f, 1.0f, false, false},    // a = 0.9: after it
        {true, 0.0f, 0.0f, false, false},     // no duration
        {false, 10.0f, 5.0f, false, false},   // not servicing
    };
    for (const auto& c : cases) {
        Sounds sounds;
        TrailerAudio mix(sounds.Source());
        TrailerAudio::Scene scene;
        scene.servicing = c.servicing;
        scene.serviceDuration = c.duration;
        scene.serviceRemaining = c.remaining;
        mix.Frame(scene, Vector3::Zero(), Vector3::Right(), false, 1.0f);
        // The state changes once noise is drawn, so an unchanged value shows that the generator
        // did not run. A closed gate mutes the noise but still draws it.
        EXPECT_EQ(mix.random != 16437u, c.advances) << c.remaining;
        const float level = Rms(mix.output, 0, TrailerAudio::FramesPerVideoFrame, 0);
        if (c.sounds) {
            EXPECT_GT(level, 0.03f) << c.remaining;
            EXPECT_LT(level, 0.09f) << c.remaining;
            EXPECT_EQ(mix.output[0], mix.output[1]);
        } else {
            EXPECT_EQ(level, 0.0f) << c.remaining;
        }
    }
}

// Engines: panned from the camera's right, quieter with distance, silent when retired, close in the
// cockpit, and only the first three cars.
TEST(TrailerAudio, EnginesPanFadeAndStopWhenRetired) {
    auto render = [](std::vector<TrailerAudio::CarVoice> cars, bool cockpit) {
        Sounds sounds;
        TrailerAudio mix(sounds.Source());
        TrailerAudio::Scene scene;
        scene.cars = std::move(cars);
        // The listener is at the origin with its right along +x. Six frames are mixed but the
        // levels come from the last three, which leaves out how the sound starts.
        for (int f = 0; f < 6; ++f) mix.Frame(scene, Vector3::Zero(), Vector3::Right(), cockpit, 1.0f);
        const size_t tail = 3 * TrailerAudio::FramesPerVideoFrame;
        return std::make_pair(Rms(mix.output, tail, tail, 0), Rms(mix.output, tail, tail, 1));
    };
    // Speed, revs and load are the same for each car, so differences in level come from position,
    // the cockpit flag or retirement.
    auto car = [](Vector3 at, bool retired = false) {
        TrailerAudio::CarVoice voice;
        voice.position = at;
        voice.groundSpeed = 50.0f;
        voice.rpm = 9000.0f;
        voice.load = 0.8f;
        voice.retired = retired;
        return voice;
    };
    const auto centre = render({car(Vector3(0.0f, 0.0f, 5.0f))}, false);
    EXPECT_GT(centre.first, 0.01f);
    EXPECT_NEAR(centre.first, centre.second, 1e-6f);
    const auto right = render({car(Vector3(5.0f, 0.0f, 0.0f))}, false);
    EXPECT_LT(right.first, 0.5f * right.second);
    const auto left = render({car(Vector3(-5.0f, 0.0f, 0.0f))}, false);
    EXPECT_LT(left.second, 0.5f * left.first);
    const auto far = render({car(Vector3(0.0f, 0.0f, 80.0f))}, false);
    EXPECT_LT(far.first, 0.3f * centre.first);
    const auto cockpit = render({car(Vector3(0.0f, 0.0f, 80.0f))}, true);
    EXPECT_GT(cockpit.first, far.first * 3.0f);
    const auto retired = render({car(Vector3(0.0f, 0.0f, 5.0f), true)}, false);
    EXPECT_LT(retired.first, 1e-4f);
    // A fourth car is not heard: the mix of four equals the mix of the first three.
    const auto three = render({car(Vector3(0, 0, 5)), car(Vector3(3, 0, 9)), car(Vector3(-4, 0, 20))}, false);
    const auto four = render({car(Vector3(0, 0, 5)), car(Vector3(3, 0, 9)), car(Vector3(-4, 0, 20)),
                              car(Vector3(0, 0, 2))},
                             false);
    // The fourth car is the nearest, 2 m away, so the limit goes by list order and not by
    // distance. Exact equality works because each render starts a new mixer from the same noise
    // state.
    EXPECT_EQ(three, four);
}

TEST(TrailerAudio, WholeFilmSizes) {
    Sounds sounds;
    TrailerAudio mix(sounds.Source());
    // Room for the whole film is reserved on construction, so output need not reallocate as it
    // grows: 900 * 1600 * 2 = 2,880,000 values, or 30 seconds at 48 kHz.
    EXPECT_GE(mix.output.capacity(), 2880000u);
    for (int f = 0; f < 900; ++f) mix.Frame({}, Vector3::Zero(), Vector3::Right(), false, 1.0f);
    EXPECT_EQ(mix.output.size(), 2880000u);
    const std::vector<uint8_t> bytes = mix.Encode();
    EXPECT_EQ(Word(bytes, 40), 1440000 * 4);
    EXPECT_EQ(Word(bytes, 4), 1440000 * 4 + 36);
    EXPECT_EQ(bytes.size(), 44u + 1440000u * 4u);
}

TEST(TrailerCapture, SavedFramesAndShots) {
    int probe = 0;
    int full = 0;
    int total = 0;
    for (int length : RacingTrailerCapture::Lengths) {
        // k counts from the start of the shot, not of the film. With the length, the shot's last
        // frame can be recognised: a probe run saves frame 104 of 105 but not 103.
        for (int k = 0; k < length; ++k) {
            probe += RacingTrailerCapture::Saved(true, k, length) ? 1 : 0;
            full += RacingTrailerCapture::Saved(false, k, length) ? 1 : 0;
        }
        total += length;
    }
    EXPECT_EQ(total, 900);
    EXPECT_EQ(full, 900);
    EXPECT_EQ(probe, 68);
    EXPECT_TRUE(RacingTrailerCapture::Saved(true, 104, 105));
    EXPECT_FALSE(RacingTrailerCapture::Saved(true, 103, 105));
    // The overtake is shot 1: frames 105 to 224, starting 3.5 s into the film.
    EXPECT_EQ(RacingTrailerCapture::Lengths[0], 105);
    EXPECT_EQ(RacingTrailerCapture::Lengths[1], 120);
    EXPECT_STREQ(RacingTrailerCapture::Labels[1], "monza-pass");
    for (int shot = 0; shot < RacingTrailerCapture::Shots; ++shot)
        EXPECT_EQ(RacingTrailerCapture::Playback(shot), shot == 3 || shot == 5 ? 0.5f : 1.0f) << shot;
    EXPECT_STREQ(RacingTrailerCapture::PhaseName(PitPhase::Servicing), "Servicing");
    EXPECT_STREQ(RacingTrailerCapture::PhaseName(PitPhase::Selecting), "Selecting");
    EXPECT_STREQ(RacingTrailerCapture::PhaseName(PitPhase::Driving), "Driving");
}

TEST(TrailerCapture, LaneFollowingPedalsAndSteering) {
    // x and z place the aim point sideways and ahead. Steering is atan2(7x, x * x + z * z) in
    // degrees over the limit of 20, then clamped: x = 2, z = 10 gives 7.67 degrees, or 0.383. The
    // squared distance is floored at 8, so the close point at x = -0.2, z = 1 counts as 8 instead
    // of 1.04 and does not cause a violent turn.
    const struct {
        float x, z, speed, target;
        float steer, throttle, brake;
    } cases[] = {
        {0.0f, 20.0f, 20.0f, 30.0f, 0.0f, 1.0f, 0.0f},       // below the target: full throttle
        {0.0f, 20.0f, 40.0f, 30.0f, 0.0f, 0.0f, 1.0f},       // 10 m/s over: brake clamped to 1
        {0.0f, 20.0f, 30.5f, 30.0f, 0.0f, 0.0f, 0.325f},     // half a metre a second over
        {0.0f, 20.0f, 30.11f, 30.0f, 0.0f, 0.0f, 0.0f},      // within the dead band: coast
        {0.0f, 20.0f, 30.05f, 30.0f, 0.0f, 1.0f, 0.0f},      // just over but under the throttle band
        {2.0f, 10.0f, 30.0f, 30.0f, std::atan2(14.0f, 104.0f) * 57.29578f / 20.0f, 1.0f, 0.0f},
        {-0.2f, 1.0f, 30.0f, 30.0f, -std::atan2(1.4f, 8.0f) * 57.29578f / 20.0f, 1.0f, 0.0f},  // close: radius floor
        {2.0f, 0.0f, 30.0f, 30.0f, 1.0f, 1.0f, 0.0f},        // clamped
    };
    for (const auto& c : cases) {
        // Braking matches 0.65 per m/s over the target: 0.5 over gives 0.325, and 10 over is
        // clamped. Throttle is full or off in these cases, hence the exact comparison.
        const auto pedals = RacingTrailerCapture::LanePedals(c.x, c.z, 20.0f, c.speed, c.target);
        EXPECT_NEAR(pedals.steer, c.steer, 1e-5f) << c.x << " " << c.speed;
        EXPECT_EQ(pedals.throttle, c.throttle) << c.speed;
        EXPECT_NEAR(pedals.brake, c.brake, 1e-5f) << c.speed;
    }
}

}  // namespace
}  // namespace KagiroRacing
