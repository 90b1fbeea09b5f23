#pragma once

namespace KagiroRacing {

// One impact queued for the crash sound.
struct ImpactSoundEvent {
    int grade = 0;  // DamageGrade value; 0 below the light threshold
    float relativeKph = 0.0f;
};

}  // namespace KagiroRacing
