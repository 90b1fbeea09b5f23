/*
 * Turns graded impacts into a lasting Grade, a shrinking Factor and a ProgressiveLoss that also
 * grows with distance driven. Severe is an end state for Apply, Repair and AddDistance alike; only
 * an import can replace it.
 */
#include "race/damage_state.h"

#include <cmath>

#include "track/circuit.h"
#include "race/crash_rules.h"
#include "race/online_car_state.h"

namespace KagiroRacing {

bool DamageState::Apply(float relativeMps, float time) {
    DamageGrade g = rules->crash.Grade(relativeMps);
    if (g == DamageGrade::None || Grade == DamageGrade::Severe) return false;
    LastImpactGrade = g;
    LastRelativeKph = relativeMps * 3.6f;
    ++Revision;
    ++Hits;
    // Severe leaves r at zero, which wipes out both Factor and ProgressiveLoss below.
    float r = 0.0f;
    if (g == DamageGrade::Light) r = rules->crash.RetainedFactor[0];
    if (g == DamageGrade::Medium) r = rules->crash.RetainedFactor[1];
    // A further Medium hit keeps the original start time, so the warning rhythm doesn't restart.
    if (g == DamageGrade::Medium && (Grade == DamageGrade::None || Grade == DamageGrade::Light))
        WarningSince = time;
    // Hits compound: with the default rules, a Light then a Medium one leave 0.95 x 0.85 = 0.8075.
    Factor *= r;
    ProgressiveLoss *= r;
    if (static_cast<int>(g) > static_cast<int>(Grade)) Grade = g;
    return true;
}

void DamageState::Repair() {
    if (!Repairable()) return;
    Grade = DamageGrade::None;
    Factor = 1.0f;
    ProgressiveLoss = 0.0;
    WarningSince = 0.0f;
    ++Revision;
}

void DamageState::AddDistance(float meters) {
    if (!(meters > 0.0f) || !Repairable()) return;
    // Distance counts as a fraction of a lap: half a lap at 0.32 per lap adds 0.16.
    ProgressiveLoss += static_cast<double>(meters) / track->Length * rules->crash.WearPerLap(Grade);
}

void DamageState::ExportOnline(OnlineCarState& s) const {
    s.damage = static_cast<int>(Grade);
    s.damageRevision = Revision;
    s.damageFactor = Factor;
    s.damageLoss = ProgressiveLoss;
    s.warningSince = WarningSince;
}

void DamageState::ImportOnline(const OnlineCarState& s) {
    if (s.damage >= 0 && s.damage <= 3) Grade = static_cast<DamageGrade>(s.damage);
    Revision = s.damageRevision;
    if (std::isfinite(s.damageFactor)) Factor = s.damageFactor;
    if (std::isfinite(s.damageLoss)) ProgressiveLoss = s.damageLoss;
    if (std::isfinite(s.warningSince)) WarningSince = s.warningSince;
}

}  // namespace KagiroRacing
