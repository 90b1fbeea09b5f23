#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "review/capture_harness.h"
#include "review/check_report.h"

namespace KagiroRacing {

class CrashSound;
class HarnessGame;
class RaceCar;

// Copies every mixed output buffer of the listener into memory while it records. The copy runs on the
// audio thread; Begin and Save run on the main thread.
class RailAudioRecorder : public engine::Component {
public:
    // 15 s of 48 kHz stereo.
    static constexpr size_t Capacity = 1440000;

    enum class Saved { Written, Empty, Unwritable };

    std::vector<float> samples;
    std::atomic<bool> recording{false};
    std::atomic<size_t> count{0};
    std::atomic<int> channels{2};
    int rate = 48000;

    RailAudioRecorder();
    ~RailAudioRecorder() override;

    // Starts a fresh recording.
    void Begin();
    // Stops recording and writes the WAV file of what was recorded (an empty one when nothing was);
    // peak gets the largest absolute value.
    Saved Save(const std::string& path, float& peak);
    // One mixed buffer from the audio thread: appended while recording, as much as still fits.
    void Receive(std::span<const float> data, int channelCount);

    // 16-bit PCM at full scale 32767: below -1 gives -32767, else min(value, 1) x 32767 towards zero.
    static int16_t Quantise(float value);
    static std::vector<uint8_t> Wav(std::span<const float> values, int channels, int rate);
    static float Peak(std::span<const float> values);

private:
    void Attach();
    void Quiet();
    int tap = -1;
};

// "-verify-rail-audio DIR": light and heavy impacts into monza's left guardrail, a long scrape along
// it and the scrape through mute, pause, resume, leaving the rail and the menu, checked in the
// listener's actual mix. Twelve checks in audio-runtime.txt and five WAV files; the first failure
// (or a mix that delivers nothing) exits with 1.
class RailAudioRuntimeProbe : public CaptureHarness {
public:
    static constexpr const char* Switch = "-verify-rail-audio";
    static constexpr float Distance = 180.0f;
    static constexpr float Silence = 1e-4f;
    static constexpr float Heard = 0.001f;

    CheckReport report;
    RailAudioRecorder* recorder = nullptr;

    // The impact check texts.
    static std::string ImpactText(float closing, float peak, float dent);
    static std::string SlowingText(float initial, float now);

    void Start() override;

private:
    engine::Routine Script();
    void NewRace();
    // Beside the left guardrail at 180 m, closing on it at n and moving along the track at v.
    void Place(RaceCar& car, float n, float v);
    // Holds the car against the left guardrail for one step.
    void HoldScrape(RaceCar& car);
    // Saves the recording; false (and failed) when the mix delivered nothing or the file is unwritable.
    bool SaveRecording(const std::string& file, float& peak);

    HarnessGame* harnessGame = nullptr;
    CrashSound* crash = nullptr;
};

}  // namespace KagiroRacing
