#pragma once

#include "race/damage_grade.h"

#include "track/track_catalog.h"
#include "race/race_rules.h"

namespace KagiroRacing {

struct OnlineCarState;

// A car's impact damage record.
class DamageState {
public:
    DamageGrade Grade = DamageGrade::None;
    float Factor = 1.0f;
    double ProgressiveLoss = 0.0;
    int Revision = 0;
    int Hits = 0;
    float LastRelativeKph = 0.0f;
    DamageGrade LastImpactGrade = DamageGrade::None;
    float WarningSince = 0.0f;
    // The circuit whose lap length scales the progressive loss.
    const TrackDefinition* track = &TrackCatalog::Get("");
    // The race's impact rules.
    const RaceRules* rules = &RaceRules::Defaults();

    // Grades and applies one impact; true when it damaged the car.
    bool Apply(float relativeMps, float time);
    // Pit repair of Light or Medium damage.
    void Repair();
    bool Repairable() const { return Grade == DamageGrade::Light || Grade == DamageGrade::Medium; }
    void AddDistance(float meters);
    // Takes the host's record; a grade outside the enum or non-finite numbers keep the current values.
    // The online snapshot's damage fields, both ways.
    void ExportOnline(OnlineCarState& s) const;
    void ImportOnline(const OnlineCarState& s);
};

}  // namespace KagiroRacing
