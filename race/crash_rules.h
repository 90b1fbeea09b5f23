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
    float SevereKph = 230.0f;
    std::array<float, 2> ThresholdKph = {160.0f, 190.0f};
    std::array<float, 2> RetainedFactor = {0.95f, 0.85f};
    std::array<float, 2> RepairTime = {1.8f, 2.5f};
    std::array<float, 2> ExtraWearPerLap = {0.0f, 0.32f};

    DamageGrade Grade(float relativeMps) const;

    float LightKph() const { return ThresholdKph[0]; }
    float MediumKph() const { return ThresholdKph[1]; }
    float LightFactor() const { return RetainedFactor[0]; }
    float MediumFactor() const { return RetainedFactor[1]; }
    float LightRepairSeconds() const { return RepairTime[0]; }
    float MediumRepairSeconds() const { return RepairTime[1]; }
    float LightWearPerLap() const { return ExtraWearPerLap[0]; }
    float MediumWearPerLap() const { return ExtraWearPerLap[1]; }

    float WearPerLap(DamageGrade grade) const;
    float RepairSeconds(DamageGrade grade) const;
    // Notice text of a grade; grades outside the enum read as undamaged.
    static const std::string& Label(DamageGrade grade);
    // English name used in log lines ("None", "Light", "Medium", "Severe").
    static const char* Name(DamageGrade grade);
    // Lost-wheel mask for a contact in the car's frame (x right, z forward): bit 0 front left,
    // 1 front right, 2 rear left, 3 rear right.
    static int WheelsAt(engine::Vector3 localContact);
};

}  // namespace KagiroRacing
