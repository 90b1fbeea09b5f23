#pragma once

#include "race/tyre_kind.h"
#include "track/track_catalog.h"
#include "race/race_rules.h"

namespace KagiroRacing {

struct OnlineCarState;

// One car's fitted set of tyres. A new set is Install, never a new object.
class TyreSet {
public:
    TyreKind Kind = TyreKind::Medium;
    double DistanceMeters = 0.0;
    double WearLoss = 0.0;
    double BrakeLoss = 0.0;
    int Installation = 0;
    // The circuit whose lap length scales the wear.
    const TrackDefinition* track = &TrackCatalog::Get("");
    // The race's tyre tables.
    const RaceRules* rules = &RaceRules::Defaults();

    // New index of the compound minus the losses; no lower bound.
    float Index() const;
    // Grip under the weather's grip multiplier.
    float Grip(float weatherGrip) const;
    double EquivalentLaps() const;

    void Install(TyreKind kind);
    // Wear over a distance, in the rain or dry.
    void AddDistance(float actualMeters, bool raining);
    void AddBraking(float forwardSpeed, bool reverseKeyHeld, bool brakingApplied, float dt);
    // The online snapshot's tyre fields, both ways. A received kind outside the four compounds keeps
    // the current kind.
    void ExportOnline(OnlineCarState& s) const;
    void ImportOnline(const OnlineCarState& s);
};

}  // namespace KagiroRacing
