#pragma once

namespace KagiroRacing {

// AI rule table (only the values the car reads so far).
struct AIConfig {
    // Performance index of a car on the AI physics model.
    static constexpr float ReferenceIndex = 1.03f;
    static inline float BotMechanicalGrip = 28.0f;
    static inline float BotAerodynamicGrip = 0.006f;
};

}  // namespace KagiroRacing
