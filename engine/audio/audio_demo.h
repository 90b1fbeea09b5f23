#pragma once

#include <filesystem>

namespace engine {

// The audio demo scene: "EngineCore" through a procedural source whose pitch sweeps from 0.72 to
// 1.45 and back, with a few crash and alarm one-shots over it, mixed headless.
class AudioDemo {
public:
    // Renders seconds of the demo at 48 kHz stereo into a 16-bit WAV file. Restarts the audio
    // output as a headless mixer and closes it afterwards. False (and logged) when a clip is
    // missing or the file cannot be written.
    static bool RenderToFile(const std::filesystem::path& path, float seconds = 3);
};

}  // namespace engine
