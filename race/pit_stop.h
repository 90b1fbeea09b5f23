#pragma once

#include <cstdint>

#include "race/tyre_kind.h"
#include "race/race_rules.h"

namespace KagiroRacing {

class TyreSet;
class DamageState;
struct OnlineCarState;

enum class PitPhase : int32_t { Driving = 0, Selecting = 1, Servicing = 2 };
enum class PitService : int32_t { Tyres = 0, Repair = 1, Both = 2 };

// One car's stop in its team's box: opens the service selection once per box entry, runs the
// confirmed service while the car is held, then fits the tyres and/or repairs the damage.
class PitStop {
public:
    PitPhase Phase = PitPhase::Driving;
    float StationarySeconds = 0.0f;
    float Duration = 0.0f;
    float Remaining = 0.0f;
    TyreKind Selected = TyreKind::Soft;
    int Completed = 0;
    int TyreChanges = 0;
    int Repairs = 0;
    PitService Service = PitService::Tyres;
    bool consumed = false;
    // The race's stop and repair rules.
    const RaceRules* rules = &RaceRules::Defaults();

    bool Locked() const { return Phase != PitPhase::Driving; }
    bool ChangesTyres() const { return Service != PitService::Repair; }
    bool RepairsDamage() const { return Service != PitService::Tyres; }

    void Reset();
    void Leave();
    void Tick(bool inBox, float speed, float dt, TyreSet& tyres, DamageState* damage);
    bool Confirm(int kind);
    bool Confirm(TyreKind kind) { return Confirm(static_cast<int>(kind)); }
    bool ConfirmService(int kind, bool changeTyres, bool repair, DamageState* damage);
    bool ConfirmService(TyreKind kind, bool changeTyres, bool repair, DamageState* damage) {
        return ConfirmService(static_cast<int>(kind), changeTyres, repair, damage);
    }
    bool ConfirmRepair(DamageState* damage);
    bool Reopen(bool inBox, float speed);
    void Cancel();
    // Received enums outside their ranges keep the current values.
    // The online snapshot's pit fields, both ways.
    void ExportOnline(OnlineCarState& state) const;
    void ImportOnline(const OnlineCarState& state);
};

}  // namespace KagiroRacing
