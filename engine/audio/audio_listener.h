#pragma once

#include "engine/audio/audio_mixer.h"
#include "engine/core/component.h"

namespace engine {

// Marks where the game hears from (every source is 2D, so its position does not change the mix)
// and holds the global volume and the taps on the mixed output.
class AudioListener : public Component {
public:
    static void SetVolume(float volume);  // 0..1, the whole mix
    static float Volume();
    static void SetMuted(bool muted);
    static bool Muted();

    // Sees each mixed output buffer once on the audio thread; see Audio::AddListenerTap.
    static int AddTap(AudioMixer::Tap tap);
    static void RemoveTap(int id);
};

}  // namespace engine
