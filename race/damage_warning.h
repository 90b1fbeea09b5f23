#pragma once

namespace KagiroRacing {

class DamageState;

// Cadence of the medium-damage warning (HUD flash and alarm sound).
class DamageWarning {
public:
    static constexpr float Period = 4.0f;

    // Number of the 4 s warning cycle; -1 unless the damage is Medium.
    static int Cycle(const DamageState& damage, float time);
    // A double flash at the start of every cycle.
    static bool Flash(const DamageState& damage, float time);
};

}  // namespace KagiroRacing
