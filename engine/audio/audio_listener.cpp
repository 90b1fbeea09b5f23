/*
 * Passes each call straight on to the global Audio layer; the component itself stores nothing, so
 * volume, mute and taps are shared by all listeners.
 */
#include "engine/audio/audio_listener.h"

#include "engine/audio/audio.h"

namespace engine {

void AudioListener::SetVolume(float volume) {
    Audio::SetVolume(volume);
}
float AudioListener::Volume() {
    return Audio::Volume();
}
void AudioListener::SetMuted(bool muted) {
    Audio::SetMuted(muted);
}
bool AudioListener::Muted() {
    return Audio::IsMuted();
}
int AudioListener::AddTap(AudioMixer::Tap tap) {
    return Audio::AddListenerTap(std::move(tap));
}
void AudioListener::RemoveTap(int id) {
    Audio::RemoveListenerTap(id);
}

}  // namespace engine
