/*
 * Turns impact speed into a damage grade, the grade into wear, repair time and text, and a hit
 * point into a wheel mask.
 */
#include "race/crash_rules.h"

#include <cmath>

namespace KagiroRacing {

DamageGrade CrashRules::Grade(float relativeMps) const {
    float kph = relativeMps * 3.6f;
    // Tests run from the highest limit down; the small tolerance keeps a speed exactly on a limit
    // from falling below it through rounding.
    if (kph >= SevereKph - 1e-4f) return DamageGrade::Severe;
    if (kph >= ThresholdKph[1] - 1e-4f) return DamageGrade::Medium;
    if (kph >= ThresholdKph[0] - 1e-4f) return DamageGrade::Light;
    return DamageGrade::None;
}

float CrashRules::WearPerLap(DamageGrade grade) const {
    if (grade == DamageGrade::Light) return ExtraWearPerLap[0];
    if (grade == DamageGrade::Medium) return ExtraWearPerLap[1];
    // Severe gets zero here, as None does, and likewise in RepairSeconds.
    return 0.0f;
}

float CrashRules::RepairSeconds(DamageGrade grade) const {
    if (grade == DamageGrade::Light) return RepairTime[0];
    if (grade == DamageGrade::Medium) return RepairTime[1];
    return 0.0f;
}

const std::string& CrashRules::Label(DamageGrade grade) {
    static const std::string labels[4] = {"车身完好", "轻度损坏", "中度损坏", "重度损坏"};
    int i = static_cast<int>(grade);
    return labels[i >= 0 && i < 4 ? i : 0];
}

const char* CrashRules::Name(DamageGrade grade) {
    switch (grade) {
        case DamageGrade::Light:
            return "Light";
        case DamageGrade::Medium:
            return "Medium";
        case DamageGrade::Severe:
            return "Severe";
        default:
            return "None";
    }
}

// Bits 0 and 1 are the front pair, 2 and 3 the rear. A hit near the centre line takes both: at the
// rear 3 << 2 is 12. One at x 0.6 and z -1 gives 8, wheel 3 alone.
int CrashRules::WheelsAt(engine::Vector3 local) {
    int shift = local.z >= 0.0f ? 0 : 2;
    if (std::fabs(local.x) < 0.25f) return 3 << shift;
    return 1 << (shift + (local.x > 0.0f ? 1 : 0));
}

}  // namespace KagiroRacing
