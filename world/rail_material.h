#pragma once

namespace KagiroRacing {

// The guardrail's plastic work-versus-depth curve.
class RailMaterial {
public:
    static constexpr float MaxDent = 3.0f;
    static constexpr float YieldForce = 95000.0f;
    static constexpr float Hardening = 50000.0f;
    static constexpr float Densification = 3000000.0f;

    // Work (J) to dent a rail to depth d.
    static float Work(float d);
    // How much deeper a rail already dented by dent goes when it absorbs joules.
    static float Travel(float dent, float joules);
};

}  // namespace KagiroRacing
