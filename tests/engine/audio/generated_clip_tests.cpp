// The clips the build generates: lengths, levels, loops and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_codec.h"
#include "engine/audio/audio_demo.h"
#include "tools/clips/clip_synth.h"

namespace KagiroRacing {
namespace {

using engine::AudioClip;

// A clip that fails to load comes back as an empty vector, so callers check the size before they
// index or call front() and back().
std::vector<float> Samples(const std::string& name) {
    auto clip = AudioClip::Load(name);
    if (!clip) return {};
    return std::vector<float>(clip->Data().begin(), clip->Data().end());
}

float Peak(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

// Root mean square over [from, to). The end is clamped to the clip, so a window longer than a
// short clip averages only the samples that exist, and the divisor of at least 1 makes an empty
// range give 0 rather than a division by zero.
double Rms(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
}

// Crossings of zero per second over [from, to).
double CrossingRate(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    int crossings = 0;
    // Starts at from + 1 because each sample is compared with the one before it. Zero counts as
    // positive, so touching zero from above adds no crossing. A pure tone crosses twice a cycle,
    // hence callers halve the rate to get hertz.
    for (size_t i = from + 1; i < to; ++i)
        if ((v[i - 1] < 0) != (v[i] < 0)) ++crossings;
    return crossings * 48000.0 / static_cast<double>(to - from);
}

// |X(hz)|^2 of the whole clip (a 1 s clip has exact 1 Hz bins).
double BinPower(const std::vector<float>& v, double hz) {
    // Correlates the clip with a cosine and a sine at hz, which is one term of a Fourier
    // transform. A sine of amplitude 1 lying on a bin of a 48000-sample clip gives 24000 squared,
    // or 5.76e8.
    double re = 0, im = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0;
        re += v[i] * std::cos(w);
        im -= v[i] * std::sin(w);
    }
    return re * re + im * im;
}

// The step across the loop point, against the steps inside the clip.
void ExpectSeamless(const std::vector<float>& v, const std::string& name) {
    // Guards front() and back() on a clip that did not load. ASSERT returns from this helper only,
    // so the calling test carries on.
    ASSERT_GT(v.size(), 2u);
    std::vector<float> steps;
    for (size_t i = 1; i < v.size(); ++i) steps.push_back(std::abs(v[i] - v[i - 1]));
    std::sort(steps.begin(), steps.end());
    // The 99th percentile is used instead of the maximum, so a few sharp steps inside the clip
    // cannot excuse a bad seam. With 48000 samples there are 47999 steps, and index 47519 leaves
    // 479 of them above it.
    float p99 = steps[steps.size() * 99 / 100];
    float seam = std::abs(v.front() - v.back());
    EXPECT_LE(seam, p99) << name << ": the loop clicks at its seam";
}

TEST(GeneratedClipTest, EveryClipLoadsByNameWithItsLengthAndPeak) {
    struct Case {
        const char* name;
        double minSeconds, maxSeconds;
        float minPeak, maxPeak;
    };
    const Case cases[] = {
        {"EngineCore", 1.0, 1.0, 0.49f, 0.51f},    {"CrashTap", 0.2, 0.3, 0.5f, 0.6f},
        {"CrashLight", 0.4, 0.6, 0.5f, 0.6f},      {"CrashMedium", 0.8, 1.0, 0.5f, 0.6f},
        {"CrashImpact", 1.5, 2.0, 0.5f, 0.6f},     {"WheelDebris", 1.5, 2.5, 0.5f, 0.6f},
        {"FireLoop", 2.0, 3.0, 0.5f, 0.6f},        {"DamageAlarm", 0.65, 0.75, 0.5f, 0.6f},
        {"GuardrailScrape", 1.0, 2.0, 0.5f, 0.6f}, {"StartTick", 0.03, 0.25, 0.5f, 0.6f},
        {"StartGo", 0.3, 1.5, 0.5f, 0.6f},         {"CrewScream", 0.4, 1.5, 0.5f, 0.6f},
    };
    // A clip added to the synthesiser without a row in the table fails here.
    ASSERT_EQ(std::size(cases), ClipSynth::Names().size());
    for (const Case& c : cases) {
        auto clip = AudioClip::Load(c.name);
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->Channels(), 1) << c.name;
        EXPECT_EQ(clip->Frequency(), 48000) << c.name;
        // The small slack matters where both limits are equal, as for EngineCore at exactly 1.0 s.
        EXPECT_GE(clip->Length(), c.minSeconds - 1e-6) << c.name;
        EXPECT_LE(clip->Length(), c.maxSeconds + 1e-6) << c.name;
        std::vector<float> v(clip->Data().begin(), clip->Data().end());
        EXPECT_GE(Peak(v), c.minPeak) << c.name;
        EXPECT_LE(Peak(v), c.maxPeak) << c.name;
        // No clip starts or ends with a jump.
        if (std::string(c.name) != "EngineCore" && std::string(c.name) != "FireLoop" &&
            std::string(c.name) != "GuardrailScrape") {
            // Loops are left out because they may begin and end at any level, as long as the two
            // ends meet.
            EXPECT_LT(std::abs(v.front()), 0.02f) << c.name;
            EXPECT_LT(std::abs(v.back()), 0.02f) << c.name;
        }
    }
    // The exact count matters: 48000 frames are one second, which holds 35 whole cycles of 35 Hz
    // and puts each harmonic on a 1 Hz bin.
    EXPECT_EQ(AudioClip::Load("EngineCore")->Frames(), 48000);
}

TEST(GeneratedClipTest, EngineCoreIsASeamlessLoopOf35HzCycles) {
    std::vector<float> v = Samples("EngineCore");
    ASSERT_EQ(v.size(), 48000u);
    ExpectSeamless(v, "EngineCore");
    // Nearly all energy sits on the harmonics of 35 Hz (Parseval: bin power x 2 / N).
    double total = 0;
    for (float x : v) total += static_cast<double>(x) * x;
    double harmonic = 0, strongest = 0, second = 0;
    int strongestHz = 0, secondHz = 0;
    for (int k = 1; k <= 40; ++k) {
        double p = BinPower(v, 35.0 * k);
        // A real tone splits its energy between a positive and a negative frequency, hence the
        // factor 2. For the unit sine, 5.76e8 x 2 / 48000 = 24000, the same as its sum of squares
        // in total.
        harmonic += p * 2 / 48000;
        if (p > strongest) {
            // The old leader moves down before it is overwritten. Powers 5, 9, 7 leave strongest
            // at 9, while second goes from 0 to 5 and then to 7.
            second = strongest;
            secondHz = strongestHz;
            strongest = p;
            strongestHz = 35 * k;
        } else if (p > second) {
            second = p;
            secondHz = 35 * k;
        }
    }
    EXPECT_GT(harmonic / total, 0.9);
    EXPECT_EQ(strongestHz, 210);  // six cylinders firing at 4200 rpm
    EXPECT_EQ(secondHz, 420);
    // Off-harmonic bins are weak.
    EXPECT_LT(BinPower(v, 227), strongest * 1e-3);
}

TEST(GeneratedClipTest, CrossfadedLoopsJoinWithoutAClick) {
    for (const char* name : {"FireLoop", "GuardrailScrape"}) ExpectSeamless(Samples(name), name);
}

TEST(GeneratedClipTest, ImpactsGrowLouderAndLowerWithTheGrade) {
    std::vector<float> light = Samples("CrashLight");
    std::vector<float> medium = Samples("CrashMedium");
    std::vector<float> tap = Samples("CrashTap");
    ASSERT_FALSE(light.empty() || medium.empty() || tap.empty());
    // Compares the first half second for loudness and the first 0.2 s for pitch, where the
    // crossing rate stands in for how high the noise sounds.
    EXPECT_GT(Rms(medium, 0, 24000), Rms(light, 0, 24000));
    EXPECT_LT(CrossingRate(medium, 0, 9600), CrossingRate(light, 0, 9600));
    EXPECT_LE(Peak(tap), 1.0f);  // a 35 m/s tap at volume 1.535 may clip, never more
}

TEST(GeneratedClipTest, DamageAlarmBeeps880Then660) {
    std::vector<float> v = Samples("DamageAlarm");
    ASSERT_EQ(v.size(), 33600u);
    // The window runs from 0.02 s to 0.23 s, clear of the beep's edges. In 0.21 s one crossing too
    // many or too few shifts the result by about 2.4 Hz, well within the 15 allowed.
    EXPECT_NEAR(CrossingRate(v, 960, 11040) / 2, 880, 15);
    EXPECT_NEAR(CrossingRate(v, 17760, 27840) / 2, 660, 15);
    EXPECT_LT(Rms(v, 12240, 16560), 1e-4);  // the gap between the beeps
    EXPECT_GT(Rms(v, 960, 11040), 0.3);
}

TEST(GeneratedClipTest, StartGoOutlastsStartTick) {
    // The length table alone would accept a 0.3 s StartGo beside a 0.25 s StartTick, so the ratio
    // is checked separately.
    EXPECT_GT(Samples("StartGo").size(), 2 * Samples("StartTick").size());
}

TEST(GeneratedClipTest, GeneratorIsDeterministicAndWroteWhatItSynthesises) {
    for (const std::string& name : ClipSynth::Names()) {
        std::vector<float> a = ClipSynth::Synthesize(name);
        std::vector<float> b = ClipSynth::Synthesize(name);
        EXPECT_EQ(a, b) << name;
        EXPECT_EQ(ClipSynth::EncodeWav(a), ClipSynth::EncodeWav(b)) << name;
        std::vector<float> onDisk = Samples(name);
        ASSERT_EQ(onDisk.size(), a.size()) << name;
        float worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(onDisk[i] - a[i]));
        // Storing a sample as 16 bits rounds it to a multiple of 1/32768, so the loaded value may
        // be off by half a step, about 0.000015. The extra 1e-7 covers float rounding.
        EXPECT_LE(worst, 0.5f / 32768 + 1e-7f) << name;
    }
    EXPECT_TRUE(ClipSynth::Synthesize("NoSuchClip").empty());
}

TEST(AudioDemoTest, RendersThreeSecondsOfTheDemoMix) {
    auto path = std::filesystem::temp_directory_path() / "kagiro-audio-demo-test.wav";
    ASSERT_TRUE(engine::AudioDemo::RenderToFile(path, 3));
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Deleted once the bytes are in memory and before the checks, so a failed ASSERT below leaves
    // no file behind.
    std::filesystem::remove(path);
    auto wav = engine::AudioCodec::DecodeWav(bytes);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->frequency, 48000);
    EXPECT_EQ(wav->frames, 3 * 48000);
    // The samples are interleaved stereo, so 2 * 19200 values are 19200 frames, the first 0.4 s.
    EXPECT_GT(Rms(wav->samples, 0, 2 * 19200), 0.05);  // the engine sounds from the start
    float peak = Peak(wav->samples);
    EXPECT_GT(peak, 0.5f);
    EXPECT_LT(peak, 0.99f);  // the demo mix does not clip
}

}  // namespace
}  // namespace KagiroRacing
