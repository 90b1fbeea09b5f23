#pragma once

#include <array>
#include <string>

#include "engine/math/vector3.h"
#include "race/damage_grade.h"

namespace KagiroRacing {

// Impact grading thresholds and the consequences of each grade. Replaced as a whole by a tuning
// document.
class CrashRules {
public:
    static inline float SevereKph = 230.0f;
    static inline std::array<float, 2> ThresholdKph = {160.0f, 190.0f};
    static inline std::array<float, 2> RetainedFactor = {0.95f, 0.85f};
    static inline std::array<float, 2> RepairTime = {1.8f, 2.5f};
    static inline std::array<float, 2> ExtraWearPerLap = {0.0f, 0.32f};

    static DamageGrade Grade(float relativeMps);

    static float LightKph() { return ThresholdKph[0]; }
    static float MediumKph() { return ThresholdKph[1]; }
    static float LightFactor() { return RetainedFactor[0]; }
    static float MediumFactor() { return RetainedFactor[1]; }
    static float LightRepairSeconds() { return RepairTime[0]; }
    static float MediumRepairSeconds() { return RepairTime[1]; }
    static float LightWearPerLap() { return ExtraWearPerLap[0]; }
    static float MediumWearPerLap() { return ExtraWearPerLap[1]; }

    static float WearPerLap(DamageGrade grade);
    static float RepairSeconds(DamageGrade grade);
    // Notice text of a grade; grades outside the enum read as undamaged.
    static const std::string& Label(DamageGrade grade);
    // English name used in log lines ("None", "Light", "Medium", "Severe").
    static const char* Name(DamageGrade grade);
    // Lost-wheel mask for a contact in the car's frame (x right, z forward): bit 0 front left,
    // 1 front right, 2 rear left, 3 rear right.
    static int WheelsAt(engine::Vector3 localContact);
};

}  // namespace KagiroRacing
