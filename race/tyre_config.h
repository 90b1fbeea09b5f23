/*
 * Holds the per-compound grip, wear and braking-loss tables that TyreSet indexes by kind, beside
 * the stop limit and fixed tyre constants.
 */
#pragma once

#include <array>
#include <string>

#include "engine/math/color.h"
#include "race/tyre_kind.h"

namespace KagiroRacing {

// Compound tables (indexed by TyreKind) and tyre rule values; server-tunable.
class TyreConfig {
public:
    // Dry compounds only: TyreSet gives Wet its WetGrip instead, as index 3 would run past this
    // table.
    std::array<float, 3> DryGrip{1.0f, 1.0f, 1.0f};
    std::array<float, 4> NewIndex{1.1f, 1.07f, 1.04f, 1.01f};
    // Index lost per lap: a soft set starting at 1.1 is at 0.85 after five dry laps, before
    // braking loss.
    std::array<float, 4> WearPerLap{0.05f, 0.03f, 0.01f, 0.01f};
    std::array<float, 4> RainWearPerLap{0.055f, 0.035f, 0.02f, 0.001f};
    std::array<float, 4> BrakeLossPerSecond{0.003f, 0.0015f, 0.0006f, 0.0006f};
    std::array<float, 4> BrakeLossCap{0.01f, 0.008f, 0.005f, 0.005f};

    float WetGrip = 0.98f;
    float StopKph = 3.0f;
    float StopHoldSeconds = 0.0f;

    static constexpr float WarningIndex = 0.85f;
    static constexpr float ServiceSeconds = 1.0f;
    static constexpr float BrakeStartRatio = 0.6f;
    static constexpr float BrakeRange = 0.4f;
    static constexpr float DisplayResponse = 0.12f;

    float StopSpeed() const { return StopKph / 3.6f; }
    bool WithinStopSpeed(float speed) const;
    static std::string Label(TyreKind kind);
    // White for a value outside the four compounds.
    static engine::Color Colour(TyreKind kind);
};

}  // namespace KagiroRacing
