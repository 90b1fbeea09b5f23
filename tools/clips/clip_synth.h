#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace KagiroRacing {

// Builds the game's sound clips from nothing but a seed: mono, 48 kHz. The same build gives the
// same samples every time.
class ClipSynth {
public:
    static constexpr int SampleRate = 48000;

    // Every clip the tool makes, in a fixed order.
    static const std::vector<std::string>& Names();
    // The clip's samples in -1..1; empty for an unknown name.
    static std::vector<float> Synthesize(std::string_view name);
    // 16-bit mono PCM WAV bytes of samples.
    static std::vector<unsigned char> EncodeWav(const std::vector<float>& samples);
};

}  // namespace KagiroRacing
