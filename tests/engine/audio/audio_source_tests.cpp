/*
 * Checks what a single AudioSource adds to the mix and how it answers while playing, paused,
 * stopped or destroyed. Nothing is mixed until a test calls Audio::Render on the headless output,
 * so each test decides exactly how many frames pass between two commands. Clips are constants or
 * ramps: a constant shows the gain, and a ramp shows which clip frame was read. Sources add up in
 * one shared mix, so tests that loop over cases destroy each source before the next one.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engine/audio/audio_listener.h"
#include "tests/engine/audio/audio_test_support.h"

namespace engine::testing {
namespace {

using AudioSourceTest = AudioFixture;

TEST_F(AudioSourceTest, VolumeAndPanScaleEachChannel) {
    struct Case {
        float volume, pan, left, right;
    };
    // Pan only lowers the far side and leaves the near side at full gain. With volume 0.8 and pan
    // 0.5 the left is 0.5 x 0.8 x 0.5 = 0.2 and the right 0.5 x 0.8 = 0.4. At pan -0.25 the right
    // keeps three quarters, 0.3.
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.25f, 0.25f}, {1.0f, -1.0f, 0.5f, 0.0f},
        {1.0f, 1.0f, 0.0f, 0.5f}, {0.8f, 0.5f, 0.2f, 0.4f},   {0.8f, -0.25f, 0.4f, 0.3f},
        {1.5f, 0.0f, 0.5f, 0.5f},  // volume is capped at 1
    };
    for (const Case& c : cases) {
        AudioSource* source = NewSource();
        source->SetClip(ConstantClip(0.5f));
        source->SetLoop(true);
        source->SetVolume(c.volume);
        source->SetPanStereo(c.pan);
        source->Play();
        std::vector<float> out = Audio::Render(600);
        EXPECT_NEAR(At(out, 599, 0), c.left, 1e-6f) << c.volume << " " << c.pan;
        EXPECT_NEAR(At(out, 599, 1), c.right, 1e-6f) << c.volume << " " << c.pan;
        scene->DestroyImmediate(&source->Object());
    }
}

TEST_F(AudioSourceTest, MonoOutputTakesTheSourceUnpanned) {
    // Starts the output again with one channel, replacing the fixture's stereo one.
    Audio::InitHeadless(48000, 1);
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.5f));
    source->SetVolume(0.6f);
    source->SetPanStereo(0.7f);
    source->Play();
    std::vector<float> out = Audio::Render(100);
    ASSERT_EQ(out.size(), 100u);
    // 0.5 x 0.6 gives 0.3. If the pan of 0.7 were applied, the level would depend on which side
    // was taken.
    EXPECT_NEAR(out[50], 0.3f, 1e-6f);
}

TEST_F(AudioSourceTest, StereoClipIntoStereoOutputKeepsChannels) {
    std::vector<float> data;
    for (int i = 0; i < 1000; ++i) {
        data.push_back(0.25f);
        data.push_back(-0.5f);
    }
    AudioSource* source = NewSource();
    source->SetClip(AudioClip::FromSamples("Stereo", data, 2, 48000));
    source->Play();
    std::vector<float> out = Audio::Render(100);
    // At pan 0 each side keeps its own sign and level. A mixdown to mono would give -0.125 on
    // both.
    EXPECT_FLOAT_EQ(At(out, 10, 0), 0.25f);
    EXPECT_FLOAT_EQ(At(out, 10, 1), -0.5f);
}

TEST_F(AudioSourceTest, PitchAndClipRateSetHowLongAClipLasts) {
    struct Case {
        int clipRate;
        float pitch;
        int expectedFrames;  // output frames the 4800-frame clip lasts
    };
    // The length is 4800 / pitch x 48000 / clip rate. Half the clip rate doubles it to 9600, and a
    // pitch of 1.45 gives 3310.3, so a 3311th frame is begun.
    const Case cases[] = {{48000, 1.0f, 4800}, {24000, 1.0f, 9600}, {48000, 2.0f, 2400},
                          {48000, 0.5f, 9600}, {96000, 1.0f, 2400}, {48000, 1.45f, 3311}};
    for (const Case& c : cases) {
        AudioSource* source = NewSource();
        source->SetClip(ConstantClip(0.5f, 4800, c.clipRate));
        source->SetPitch(c.pitch);
        source->Play();
        // Longer than the slowest case, 9600 frames, so each clip ends inside this buffer.
        std::vector<float> out = Audio::Render(12000);
        int last = -1;
        // Finds the last frame with sound. This works because the clip is a constant 0.5 and has
        // no zeros of its own.
        for (int i = 0; i < 12000; ++i)
            if (At(out, i) != 0.0f) last = i;
        EXPECT_NEAR(last + 1, c.expectedFrames, 1) << c.clipRate << " " << c.pitch;
        // The source ended by itself, with no call to Stop.
        EXPECT_FALSE(source->IsPlaying());
        scene->DestroyImmediate(&source->Object());
    }
}

TEST_F(AudioSourceTest, PitchInterpolatesBetweenClipSamples) {
    AudioSource* source = NewSource();
    source->SetClip(RampClip(1000));
    source->SetPitch(0.5f);
    source->Play();
    std::vector<float> out = Audio::Render(200);
    // At half speed, output frame 3 reads position 1.5, halfway between 0.001 and 0.002, and must
    // give 0.0015. Taking the nearest sample would miss that by 0.0005.
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(At(out, i), i * 0.5f / 1000, 1e-6f) << i;
}

TEST_F(AudioSourceTest, LoopWrapsToTheStart) {
    AudioSource* source = NewSource();
    source->SetClip(RampClip(100));
    source->SetLoop(true);
    source->Play();
    // Two and a half passes over 100 frames. Frame 100 is the start again, and frame 205 is frame
    // 5 of the third pass.
    std::vector<float> out = Audio::Render(250);
    EXPECT_NEAR(At(out, 99), 0.99f, 1e-6f);
    EXPECT_NEAR(At(out, 100), 0.0f, 1e-6f);
    EXPECT_NEAR(At(out, 205), 0.05f, 1e-6f);
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioSourceTest, OneShotAtVolumeTwoMixesOverAPlayingLoop) {
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.2f));
    source->SetLoop(true);
    source->Play();
    source->PlayOneShot(ConstantClip(0.15f, 480), 2.0f);
    std::vector<float> out = Audio::Render(960);
    EXPECT_NEAR(At(out, 100), 0.5f, 1e-6f);  // 0.2 + 2 x 0.15
    EXPECT_NEAR(At(out, 900), 0.2f, 1e-6f);  // the one-shot is over, the loop goes on
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioSourceTest, OverlappingOneShotsAddUpAndEnd) {
    AudioSource* source = NewSource();
    source->SetVolume(0.5f);
    auto clip = ConstantClip(0.1f, 1000);
    source->PlayOneShot(clip, 1.0f);
    // One-shots alone count as playing, although no clip was set and Play was never called.
    EXPECT_TRUE(source->IsPlaying());
    Audio::Render(500);
    source->PlayOneShot(clip, 2.0f);
    source->PlayOneShot(clip, 3.0f);  // the scale is capped at 2
    // The first one-shot has 500 frames left here and the two new ones have 1000. All three sound
    // at frame 100, giving 0.25, and only the later two at frame 700, giving 0.2.
    std::vector<float> out = Audio::Render(900);
    EXPECT_NEAR(At(out, 100), 0.5f * (0.1f + 0.2f + 0.2f), 1e-6f);
    EXPECT_NEAR(At(out, 700), 0.5f * (0.2f + 0.2f), 1e-6f);
    EXPECT_TRUE(source->IsPlaying());
    // The remaining 100 frames of the later pair run out during this render.
    Audio::Render(600);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, MoreOneShotsThanVoicesReplaceTheOldest) {
    AudioSource* source = NewSource();
    auto clip = ConstantClip(0.01f, 48000);
    // The clip is far longer than the test, so no voice ends by itself, and rendering between the
    // calls gives each voice a different age.
    for (int i = 0; i < AudioMixer::MaxOneShots + 3; ++i) {
        source->PlayOneShot(clip);
        Audio::Render(10);
    }
    std::vector<float> out = Audio::Render(10);
    // All voices are equally loud, so the level counts them: three more were started than the
    // limit allows, yet the sum stays at the limit.
    EXPECT_NEAR(At(out, 5), 0.01f * AudioMixer::MaxOneShots, 1e-5f);
}

TEST_F(AudioSourceTest, PauseReportsAtOnceSilencesAndResumesWhereItWas) {
    AudioSource* source = NewSource();
    source->SetClip(RampClip(10000));
    source->Play();
    EXPECT_TRUE(source->IsPlaying());  // before any buffer was mixed
    Audio::Render(1000);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->IsPaused());
    std::vector<float> paused = Audio::Render(1000);
    EXPECT_EQ(Peak(paused), 0.0f);
    // Pause and resume within one frame, read at once.
    source->UnPause();
    EXPECT_TRUE(source->IsPlaying());
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    source->UnPause();
    std::vector<float> resumed = Audio::Render(10);
    // The thousand silent frames did not move the position, and the pause and resume pairs in
    // between lost nothing.
    EXPECT_NEAR(At(resumed, 0), 0.1f, 1e-6f);  // frame 1000 of the ramp
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(Peak(Audio::Render(100)), 0.0f);
    source->Play();  // from the start again
    // Frame 5 of the ramp is 5 / 10000 = 0.0005. After Stop the old position is forgotten, unlike
    // after Pause.
    EXPECT_NEAR(At(Audio::Render(10), 5), 0.0005f, 1e-6f);
}

TEST_F(AudioSourceTest, PlayWithoutClipAndDisabledSourceStaySilent) {
    AudioSource* source = NewSource();
    // With no clip there is nothing to start, and the source must not claim to play.
    source->Play();
    EXPECT_FALSE(source->IsPlaying());
    source->SetClip(ConstantClip(0.3f));
    source->SetLoop(true);
    source->Play();
    // Lets the mixer take up the voice, so disabling has to silence something that is really
    // sounding.
    Audio::Render(10);
    source->SetEnabled(false);  // disabling stops it
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(Peak(Audio::Render(100)), 0.0f);
}

TEST_F(AudioSourceTest, ProceduralSourcesEachFillTheirOwnBuffer) {
    std::atomic<int> calls{0};
    std::atomic<int> largest{0};
    auto fill = [&](float value) {
        // The value is copied for each filter, while the counters are shared by reference and
        // collect the calls of both sources.
        return [&, value](std::span<float> data, int channels) {
            EXPECT_EQ(channels, 2);
            largest = std::max<int>(largest, static_cast<int>(data.size()));
            for (float& v : data) v = value;  // over every channel
            ++calls;
        };
    };
    AudioSource* a = NewSource("A");
    AudioSource* b = NewSource("B");
    for (AudioSource* s : {a, b}) {
        s->SetClip(AudioClip::Create("Dynamic", 48000, 1, 48000));
        s->SetLoop(true);
    }
    a->SetFilter(fill(0.1f));
    b->SetFilter(fill(0.2f));
    a->Play();
    b->Play();
    std::vector<float> out = Audio::Render(2000);
    // 0.1 + 0.2 in both channels: each filter wrote its own buffer, and the two were added
    // afterwards. With one common buffer the second would overwrite the first.
    for (int i : {0, 777, 1999}) {
        EXPECT_NEAR(At(out, i, 0), 0.3f, 1e-6f);
        EXPECT_NEAR(At(out, i, 1), 0.3f, 1e-6f);
    }
    // A render of 2000 frames reaches the filter in blocks, and a filter may count on never
    // getting more than BlockFrames stereo frames at once.
    EXPECT_LE(largest.load(), AudioMixer::BlockFrames * 2);
    EXPECT_GT(calls.load(), 0);
    // A paused procedural source is not called and adds nothing.
    b->Pause();
    int before = calls;
    // Exactly one block, so the running source is called once. A second call could only come from
    // the paused one.
    out = Audio::Render(AudioMixer::BlockFrames);
    EXPECT_EQ(calls - before, 1);
    EXPECT_NEAR(At(out, 10, 0), 0.1f, 1e-6f);
}

TEST_F(AudioSourceTest, FilterSeesTheClipAndOneShotsFirst) {
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.25f));
    source->SetLoop(true);
    source->SetVolume(0.5f);
    // Doubling what is already there proves that the clip is in the buffer before the filter runs.
    // An empty buffer would stay silent.
    source->SetFilter([](std::span<float> data, int) {
        for (float& v : data) v *= 2;
    });
    source->Play();
    EXPECT_NEAR(At(Audio::Render(10), 5), 0.25f, 1e-6f);  // 0.25 x 2 x volume 0.5
    source->ClearFilter();
    EXPECT_FALSE(source->HasFilter());
    EXPECT_NEAR(At(Audio::Render(10), 5), 0.125f, 1e-6f);
}

TEST_F(AudioSourceTest, OutputDataHoldsTheLatest256SamplesOfChannelZero) {
    AudioSource* source = NewSource();
    source->SetClip(RampClip(48000));
    source->SetVolume(0.5f);
    source->SetPanStereo(-0.5f);  // the left channel keeps its gain
    source->Play();
    std::vector<float> out = Audio::Render(1000);
    std::vector<float> window(256);
    source->GetOutputData(window);
    // After 1000 frames the window covers output frames 744 to 999, oldest first. The source plays
    // alone and its left gain is the plain volume, so its own signal equals the left side of the
    // mix.
    for (int i = 0; i < 256; ++i)
        EXPECT_FLOAT_EQ(window[static_cast<size_t>(i)], At(out, 1000 - 256 + i)) << i;
    // A shorter request gets the latest samples; a longer one is padded in front.
    std::vector<float> small(16);
    source->GetOutputData(small);
    EXPECT_FLOAT_EQ(small.back(), At(out, 999));
    EXPECT_FLOAT_EQ(small.front(), At(out, 984));
    std::vector<float> large(300);
    source->GetOutputData(large);
    // 300 requested less 256 kept leaves 44 zeros in front, so index 43 is the last padding and
    // index 44 is frame 744.
    EXPECT_EQ(large[43], 0.0f);
    EXPECT_FLOAT_EQ(large[44], At(out, 744));
    // Once stopped, the window fills with silence.
    source->Stop();
    // More than 256 frames have to pass before the old samples have left the window completely.
    Audio::Render(300);
    source->GetOutputData(window);
    EXPECT_EQ(Peak(window), 0.0f);
}

TEST_F(AudioSourceTest, MuteAndListenerVolumeScaleTheWholeMix) {
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.4f));
    source->SetLoop(true);
    source->Play();
    source->PlayOneShot(ConstantClip(0.45f), 2.0f);
    Audio::SetMuted(true);
    EXPECT_TRUE(AudioListener::Muted());
    EXPECT_LT(Peak(Audio::Render(4800)), 1e-4f);
    EXPECT_TRUE(source->IsPlaying());  // muting keeps sources running
    Audio::SetMuted(false);
    AudioListener::SetVolume(0.5f);
    // The listener volume is applied before the limit. Limiting the sum of 1.3 to 1 first would
    // give 0.5 here.
    EXPECT_NEAR(At(Audio::Render(10), 5), 0.65f, 1e-6f);  // (0.4 + 2 x 0.45) x 0.5
    AudioListener::SetVolume(1);
    EXPECT_NEAR(At(Audio::Render(10), 5), 1.0f, 1e-6f);  // the mix clips at full scale
}

TEST_F(AudioSourceTest, LeastImportantSourcesAreCulledBeyondTheVoiceLimit) {
    auto quiet = ConstantClip(0.01f);
    std::vector<AudioSource*> loops;
    // Fills every audible voice with equal loops, so one more source forces the mixer to drop one.
    for (int i = 0; i < AudioMixer::MaxAudibleSources; ++i) {
        AudioSource* s = NewSource();
        s->SetClip(quiet);
        s->SetLoop(true);
        s->SetPriority(90);
        s->Play();
        loops.push_back(s);
    }
    AudioSource* important = NewSource();
    important->SetClip(ConstantClip(0.3f));
    // A lower number means more important: 25 displaces one of the loops at 90, although it was
    // started last.
    important->SetPriority(25);
    important->Play();
    std::vector<float> out = Audio::Render(100);
    // The sum has to show the new source and one loop fewer than were started. Each loop is worth
    // 0.01, well above the tolerance.
    EXPECT_NEAR(At(out, 50), 0.3f + 0.01f * (AudioMixer::MaxAudibleSources - 1), 1e-4f);
    std::vector<float> window(8);
    important->GetOutputData(window);
    EXPECT_NEAR(window.back(), 0.3f, 1e-6f);
    // A culled source reads as silence in its own window too, not merely in the mix.
    loops.back()->GetOutputData(window);  // the last of equal priority gives way
    EXPECT_EQ(window.back(), 0.0f);
}

TEST_F(AudioSourceTest, ChangingClipDataLeavesPlayingVoicesAlone) {
    auto clip = ConstantClip(0.1f, 1000);
    AudioSource* source = NewSource();
    source->SetClip(clip);
    source->Play();
    Audio::Render(10);
    std::vector<float> loud(1000, 0.9f);
    ASSERT_TRUE(clip->SetData(loud));
    EXPECT_NEAR(At(Audio::Render(10), 5), 0.1f, 1e-6f);  // the voice keeps what it started with
    // Starting again picks up the new samples, where the voice already running kept the old ones.
    source->Play();
    EXPECT_NEAR(At(Audio::Render(10), 5), 0.9f, 1e-6f);
    std::vector<float> readBack(4);
    // Offset 998 leaves two samples in the clip, and the rest of the request is filled with zeros.
    // An offset past the end, or a negative one when writing, is refused.
    EXPECT_TRUE(clip->GetData(readBack, 998));
    EXPECT_EQ(readBack, (std::vector<float>{0.9f, 0.9f, 0.0f, 0.0f}));
    EXPECT_FALSE(clip->GetData(readBack, 1001));
    EXPECT_FALSE(clip->SetData(loud, -1));
}

TEST_F(AudioSourceTest, DestroyedSourceFallsSilentAndItsSlotIsReused) {
    // More rounds than there are slots, so the last sources get one only if destroyed ones give
    // theirs back. Nothing is rendered in between, so start and removal commands pile up unread.
    for (int round = 0; round < AudioMixer::MaxSources + 10; ++round) {
        AudioSource* s = NewSource();
        s->SetClip(ConstantClip(0.2f, 100));
        s->Play();
        scene->DestroyImmediate(&s->Object());
    }
    AudioSource* last = NewSource();
    last->SetClip(ConstantClip(0.25f));
    last->Play();
    // Exactly 0.25 means that none of the earlier 0.2 clips is heard and that the last source
    // really got a slot.
    EXPECT_NEAR(At(Audio::Render(50), 10), 0.25f, 1e-6f);  // no stale commands of the old sources
}

}  // namespace
}  // namespace engine::testing
