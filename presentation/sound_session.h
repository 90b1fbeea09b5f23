#pragma once

namespace KagiroRacing {

// What the game's sounds read of the session.
class SoundSession {
public:
    virtual ~SoundSession() = default;
    virtual bool Muted() const = 0;
    // The race is paused: looping sounds hold.
    virtual bool Paused() const = 0;
};

}  // namespace KagiroRacing
