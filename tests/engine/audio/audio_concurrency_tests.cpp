// The mixer runs on its own thread here while the main thread adds and removes callbacks.
// Run under ASan (or TSan): a callback that ran after its detach would touch freed memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/engine/audio/audio_test_support.h"

namespace engine::testing {
namespace {

// Fixture whose second thread renders 256-frame stereo buffers without pause until the test ends.
// Test bodies play the part of the main thread, so each call they make can land in the middle of a
// render.
class AudioThreadTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        // The mixer has to be stored before the thread starts, because the thread reads this
        // member without a lock.
        mixer = Audio::Mixer();
        renderer = std::thread([this] {
            std::vector<float> buffer(256 * 2);
            while (!stop.load()) {
                mixer->Render(buffer.data(), 256);
                std::this_thread::yield();
            }
        });
    }
    void TearDown() override {
        // The order matters: the flag ends the loop, the join waits for the last render, and only
        // then may the base class take the audio system down.
        stop = true;
        renderer.join();
        AudioFixture::TearDown();
    }
    // Waits until the audio thread has finished at least two more buffers.
    void WaitBuffers() {
        // Three buffers are awaited because the first may have been under way when the count was
        // read. The later ones start after that point, so a callback that is still attached would
        // have been called by then.
        uint64_t start = mixer->RenderedFrames();
        while (mixer->RenderedFrames() < start + 3 * 256) std::this_thread::yield();
    }
    template <class F>
    static bool WaitFor(F condition) {
        // The deadline makes a callback that never comes fail the test after five seconds instead
        // of hanging it. The steady clock is not affected by changes to the system time.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Shared ownership keeps the mixer alive for the render thread, whatever the test does to the
    // audio system.
    std::shared_ptr<AudioMixer> mixer;
    std::atomic<bool> stop{false};
    std::thread renderer;
};

// Heap state that a callback reaches through a raw pointer. Reading the vector in the callback
// touches memory that is freed with the state, which is what a memory checker can notice. The
// counter is atomic because both threads use it.
struct CallbackState {
    std::vector<float> values = std::vector<float>(64, 0.01f);
    std::atomic<int> calls{0};
};

TEST_F(AudioThreadTest, DetachedProceduralSourceIsNeverCalledAgain) {
    auto silent = AudioClip::Create("Dynamic", 48000, 1, 48000);
    for (int round = 0; round < 150; ++round) {
        auto state = std::make_unique<CallbackState>();
        AudioSource* source = NewSource("Engine");
        source->SetClip(silent);
        source->SetLoop(true);
        source->SetFilter([s = state.get()](std::span<float> data, int) {
            for (float& v : data) v = s->values[0];
            s->calls.fetch_add(1);
        });
        source->Play();
        // The callback must have run at least once, or the removal below would be tried on a
        // source the mixer had not reached yet.
        ASSERT_TRUE(WaitFor([&] { return state->calls.load() > 0; })) << round;
        // 150 rounds give each of the three ways of detaching 50 tries, at varying moments of the
        // render.
        switch (round % 3) {
            case 0:  // the object goes at once
                scene->DestroyImmediate(&source->Object());
                break;
            case 1:  // the owner takes its callback back, the source stays
                source->ClearFilter();
                break;
            default:  // destroyed at the end of a frame
                scene->Destroy(&source->Object());
                scene->Step(0.0f);
                break;
        }
        // Read directly after the detaching call returned. The count may not move from here on, so
        // a callback that is still running has to finish before that call returns.
        int calls = state->calls.load();
        WaitBuffers();
        EXPECT_EQ(state->calls.load(), calls) << round;
        state.reset();  // a late callback would now be a use after free
        // Only in this case does the source still exist. After the other two the pointer is dead
        // and must not be used.
        if (round % 3 == 1) scene->DestroyImmediate(&source->Object());
    }
}

TEST_F(AudioThreadTest, ReplacingAFilterRetiresTheOldOneAtOnce) {
    auto first = std::make_unique<CallbackState>();
    auto second = std::make_unique<CallbackState>();
    AudioSource* source = NewSource();
    source->SetClip(AudioClip::Create("Dynamic", 4800, 1, 48000));
    source->SetLoop(true);
    source->SetFilter([s = first.get()](std::span<float>, int) { s->calls.fetch_add(1); });
    source->Play();
    ASSERT_TRUE(WaitFor([&] { return first->calls.load() > 0; }));
    // Once this returns the first callback must be out of use, just as if it had been cleared,
    // since its state is freed a few lines below.
    source->SetFilter([s = second.get()](std::span<float>, int) { s->calls.fetch_add(1); });
    int calls = first->calls.load();
    WaitBuffers();
    EXPECT_EQ(first->calls.load(), calls);
    first.reset();
    EXPECT_TRUE(WaitFor([&] { return second->calls.load() > 0; }));
    // The second state dies with this function while the render thread runs on until TearDown, so
    // its callback must be detached here.
    source->ClearFilter();
}

TEST_F(AudioThreadTest, RemovedListenerTapIsNeverCalledAgain) {
    for (int round = 0; round < 50; ++round) {
        auto state = std::make_unique<CallbackState>();
        // A tap receives the finished mix: 256 frames in two channels make 512 floats. The checks
        // inside run on the render thread.
        int id = Audio::AddListenerTap([s = state.get()](std::span<const float> data, int channels) {
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(data.size(), 512u);
            s->calls.fetch_add(1);
        });
        ASSERT_GE(id, 0);
        ASSERT_TRUE(WaitFor([&] { return state->calls.load() > 0; }));
        Audio::RemoveListenerTap(id);
        int calls = state->calls.load();
        WaitBuffers();
        EXPECT_EQ(state->calls.load(), calls);
        state.reset();
    }
}

TEST_F(AudioThreadTest, MainThreadCallsWhileMixingKeepTheirMeaning) {
    auto clip = ConstantClip(0.2f, 480);
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.1f));
    source->SetLoop(true);
    for (int i = 0; i < 200; ++i) {
        source->Play();
        // The answer must be right at once, although the mixer may not have seen the command yet.
        // The clip loops, so it can never be false because the sound ran out.
        EXPECT_TRUE(source->IsPlaying());
        source->PlayOneShot(clip, 1.5f);
        source->SetVolume((i % 10) / 10.0f);
        // Pitch runs from 0.72 to 1.42 and volume from 0 to 0.9, so the mixer meets changed
        // settings in nearly every buffer.
        source->SetPitch(0.72f + (i % 8) * 0.1f);
        source->Pause();
        EXPECT_FALSE(source->IsPlaying());
        source->UnPause();
        EXPECT_TRUE(source->IsPlaying());
        // Every seventh round ends stopped, and the next Play has to bring the source back from
        // there.
        if (i % 7 == 0) {
            source->Stop();
            EXPECT_FALSE(source->IsPlaying());
        }
    }
    source->Play();
    WaitBuffers();
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioThreadTest, AStartedSoundNeverReadsAsFinishedWhileTheMixerTakesIt) {
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.1f));
    source->SetLoop(true);
    int misses = 0;
    for (int round = 0; round < 300; ++round) {
        source->Stop();
        source->Play();
        uint64_t start = mixer->RenderedFrames();
        // Polls through the rendering of two buffers, so the moment at which the mixer takes over
        // the start command falls inside the loop. A looping source has no reason to report false
        // in that time.
        while (mixer->RenderedFrames() < start + 2 * 256)
            if (!source->IsPlaying()) ++misses;
    }
    EXPECT_EQ(misses, 0);
}

}  // namespace
}  // namespace engine::testing
