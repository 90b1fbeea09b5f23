/*
 * Derives both warning signals from the time since WarningSince, without stored state, so they
 * share one rhythm.
 */
#include "race/damage_warning.h"

#include <algorithm>
#include <cmath>

#include "race/damage_state.h"

namespace KagiroRacing {

int DamageWarning::Cycle(const DamageState& damage, float time) {
    if (damage.Grade != DamageGrade::Medium) return -1;
    return static_cast<int>(std::floor(std::max(0.0f, time - damage.WarningSince) / Period));
}

bool DamageWarning::Flash(const DamageState& damage, float time) {
    if (damage.Grade != DamageGrade::Medium) return false;
    // At 9.5 s the cycle is 2 and p is 1.5, so the flash is off.
    float p = std::fmod(std::max(0.0f, time - damage.WarningSince), Period);
    return p < 0.2f || (p >= 0.4f && p < 0.6f);
}

}  // namespace KagiroRacing
