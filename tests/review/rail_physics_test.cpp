/*
 * Exercises the parts behind the rail harness without running it. WAV files written by
 * RailAudioRecorder are read back and compared byte by byte, and the text and comparison helpers
 * of three probes are called with fixed numbers. The recorder tests share a fixture that starts a
 * headless mixer before each test and shuts it down afterwards. Sound reaches the recorder through
 * engine::Audio::Render, or directly through Receive when a test needs chosen sample values. In
 * both cases Begin has to come first, and Save ends the recording and writes the file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/io/files.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh_filter.h"
#include "review/control_review_probe.h"
#include "review/physics_revision_capture.h"
#include "review/rail_audio_runtime_probe.h"
#include "tests/common/temp_dir.h"

namespace KagiroRacing {
namespace {

// Assembles size bytes with the lowest first, the byte order of RIFF numbers, whatever the host's
// own order: 0x80 0xBB 0 0 gives 0xBB80 = 48000. size may be at most 4, since the shift must stay
// below 32 bits. The index is not checked, so callers assert the file's size before they read from
// it.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}

std::string Tag(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), n);
}

class RailAudioRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Audio::InitHeadless(48000, 2, false); }
    void TearDown() override { engine::Audio::Shutdown(); }
    std::vector<uint8_t> Read(const std::string& name) {
        // A file that cannot be read becomes an empty vector, so the size assertion that follows
        // reports it.
        return engine::Files::ReadBytes(folder.Path() / name).value_or(std::vector<uint8_t>{});
    }
    engine::testing::TempDir folder{"rail-audio"};
};

// What the listener mixes between Begin and Save reaches the file with the header of its shape.
TEST_F(RailAudioRecorderTest, RecordsTheListenersMixedBuffersBetweenBeginAndSave) {
    RailAudioRecorder recorder;
    engine::Audio::Render(100);  // before Begin: not recorded
    recorder.Begin();
    for (int i = 0; i < 3; ++i) engine::Audio::Render(256);
    // Starts at a value no peak can have, so the 0 expected below proves that Save set it even for
    // silence.
    float peak = -1.0f;
    ASSERT_EQ(recorder.Save((folder.Path() / "mix.wav").string(), peak), RailAudioRecorder::Saved::Written);
    // count is in samples, not frames: 3 renders x 256 frames x 2 channels = 1536.
    EXPECT_EQ(recorder.count.load(), 1536u);
    EXPECT_EQ(peak, 0.0f);
    engine::Audio::Render(256);  // after Save: not recorded
    EXPECT_EQ(recorder.count.load(), 1536u);

    const std::vector<uint8_t> wav = Read("mix.wav");
    ASSERT_EQ(wav.size(), 44u + 2 * 1536);
    EXPECT_EQ(Tag(wav, 0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus 2 bytes for each sample.
    EXPECT_EQ(Word(wav, 4, 4), 36u + 2 * 1536);
    EXPECT_EQ(Tag(wav, 8, 8), "WAVEfmt ");
    EXPECT_EQ(Word(wav, 16, 4), 16u);
    EXPECT_EQ(Word(wav, 20, 2), 1u);
    EXPECT_EQ(Word(wav, 22, 2), 2u);
    EXPECT_EQ(Word(wav, 24, 4), 48000u);
    // Bytes per second: 2 channels x 48000 frames x 2 bytes = 192000. The block size checked next
    // is one frame, 2 x 2 = 4 bytes.
    EXPECT_EQ(Word(wav, 28, 4), 2u * 48000 * 2);
    EXPECT_EQ(Word(wav, 32, 2), 4u);
    EXPECT_EQ(Word(wav, 34, 2), 16u);
    EXPECT_EQ(Tag(wav, 36, 4), "data");
    EXPECT_EQ(Word(wav, 40, 4), 2u * 1536);

    // A fresh Begin starts over.
    recorder.Begin();
    engine::Audio::Render(10);
    ASSERT_EQ(recorder.Save((folder.Path() / "mix.wav").string(), peak), RailAudioRecorder::Saved::Written);
    // 10 frames x 2 channels = 20 samples, so 84 bytes. Anything left of the earlier 1536 samples,
    // in the recorder or in the file of the same name, would make it longer.
    EXPECT_EQ(Read("mix.wav").size(), 44u + 2 * 20);
}

TEST_F(RailAudioRecorderTest, QuantisesAtFullScale32767AndReportsThePeak) {
    // Scaling cuts toward zero instead of rounding: 0.5 x 32767 = 16383.5 gives 16383 on both
    // sides of zero, and 0.00002 x 32767 = 0.655 gives 0. Values beyond full scale are clamped,
    // and the negative limit is -32767, not -32768.
    const std::vector<std::pair<float, int16_t>> cases = {
        {1.5f, 32767}, {1.0f, 32767},   {0.5f, 16383}, {0.0f, 0},
        {-0.5f, -16383}, {-1.0f, -32767}, {-1.5f, -32767}, {0.00002f, 0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(RailAudioRecorder::Quantise(value), expected) << value;

    RailAudioRecorder recorder;
    recorder.Begin();
    std::vector<float> values;
    for (const auto& c : cases) values.push_back(c.first);
    recorder.Receive(values, 1);
    float peak = 0.0f;
    ASSERT_EQ(recorder.Save((folder.Path() / "levels.wav").string(), peak), RailAudioRecorder::Saved::Written);
    // The peak is taken before clamping, so it shows an overload that the stored 32767 hides.
    EXPECT_FLOAT_EQ(peak, 1.5f);
    const std::vector<uint8_t> wav = Read("levels.wav");
    ASSERT_EQ(wav.size(), 44u + 2 * cases.size());
    EXPECT_EQ(Word(wav, 22, 2), 1u);  // the channel count the callback reported
    // Word returns the 16 bits unsigned; the cast brings the sign back, so 0x8001 reads as -32767.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<int16_t>(Word(wav, 44 + 2 * i, 2)), cases[i].second) << i;
}

// Audio past 15 s is dropped; a recording of nothing is written empty and told apart.
TEST_F(RailAudioRecorderTest, KeepsTheFirstFifteenSecondsAndTellsAnEmptyRecording) {
    RailAudioRecorder recorder;
    recorder.Begin();
    // Stereo at 48000 Hz fills 15 s with 1,440,000 samples, so the second buffer of a million has
    // to be cut part way.
    const std::vector<float> buffer(1000000, 0.25f);
    recorder.Receive(buffer, 2);
    recorder.Receive(buffer, 2);
    EXPECT_EQ(recorder.count.load(), RailAudioRecorder::Capacity);
    float peak = 0.0f;
    ASSERT_EQ(recorder.Save((folder.Path() / "long.wav").string(), peak), RailAudioRecorder::Saved::Written);
    EXPECT_EQ(Read("long.wav").size(), 44u + 2 * RailAudioRecorder::Capacity);

    recorder.Begin();
    // Nothing was received, yet a file with a bare 44-byte header is still written, and the peak
    // of the previous recording is replaced by 0.
    ASSERT_EQ(recorder.Save((folder.Path() / "none.wav").string(), peak), RailAudioRecorder::Saved::Empty);
    EXPECT_EQ(peak, 0.0f);
    const std::vector<uint8_t> empty = Read("none.wav");
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(Word(empty, 40, 4), 0u);

    // A file where the folder should be.
    ASSERT_TRUE(engine::Files::WriteText(folder.Path() / "blocked", "x"));
    recorder.Begin();
    // With samples present the result cannot be Empty, so Unwritable comes from the path alone.
    recorder.Receive(buffer, 2);
    EXPECT_EQ(recorder.Save((folder.Path() / "blocked" / "x.wav").string(), peak),
              RailAudioRecorder::Saved::Unwritable);
}

TEST(RailAudioTexts, NumbersInTheirShortestText) {
    EXPECT_EQ(RailAudioRuntimeProbe::ImpactText(8.0f, 0.3107575f, 0.24868117f),
              "Mixer output from 8 m/s impact: peak=0.3107575, dent=0.24868117");
    EXPECT_EQ(RailAudioRuntimeProbe::SlowingText(40.0f, 39.244423f), "Side rubbing slows vehicle: 40 -> 39.244423 m/s");
}

TEST(PhysicsCapture, ImpactRowsHaveFourAndFiveDecimals) {
    // Decimals are rounded, not cut: 1/60 = 0.016667 becomes 0.0167, and 0.8199999 in the second
    // row becomes 0.82000.
    EXPECT_EQ(PhysicsRevisionCapture::ImpactRow(50.0f, 1.0f / 60.0f, 13.888889f, 0.0f), "50,0.0167,13.88889,0.00000\n");
    EXPECT_EQ(PhysicsRevisionCapture::ImpactRow(170.0f, 21.0f / 60.0f, 0.123456f, 0.8199999f),
              "170,0.3500,0.12346,0.82000\n");
}

TEST(PhysicsCapture, RoadValuesAgreeWithinAThousandth) {
    EXPECT_TRUE(PhysicsRevisionCapture::RoadReached(0.47f, 0.47f));
    // 0.4709 is 0.0009 away and passes; 0.4715 below is 0.0015 away and fails.
    EXPECT_TRUE(PhysicsRevisionCapture::RoadReached(0.4709f, 0.47f));
    EXPECT_FALSE(PhysicsRevisionCapture::RoadReached(0.85f, 0.47f));
    EXPECT_FALSE(PhysicsRevisionCapture::RoadReached(0.4715f, 0.47f));
    // The HUD index of a car off the road carries the multiplier; on the road it does not.
    EXPECT_TRUE(PhysicsRevisionCapture::DisplayMatches(1.1f * 0.72f, 1.1f, 0.72f));
    EXPECT_FALSE(PhysicsRevisionCapture::DisplayMatches(1.1f, 1.1f, 0.72f));
    EXPECT_FALSE(PhysicsRevisionCapture::DisplayMatches(1.1f * 0.47f, 1.1f, 0.72f));
}

TEST(ControlReview, CountsTheSceneObjectsHoldingAMeshInactiveOnesToo) {
    engine::Scene scene;
    scene.CreateObject("a")->AddComponent<engine::MeshFilter>();
    engine::SceneObject* hidden = scene.CreateObject("b");
    hidden->AddComponent<engine::MeshFilter>();
    // The hidden object still counts and "c", which has no mesh, does not, hence 2.
    hidden->SetActive(false);
    scene.CreateObject("c");
    EXPECT_EQ(ControlReviewProbe::MeshObjects(scene), 2);
    EXPECT_EQ(ControlReviewProbe::SelectionLine(12, 801), "300 track selections: 12 ms; scene meshes unchanged: 801\n");
    EXPECT_EQ(ControlReviewProbe::StartedLine("spa"), "Started correct circuit: spa\n");
}

}  // namespace
}  // namespace KagiroRacing
