/*
 * Times a standing car, waits for a choice of service, counts the service down and then applies it
 * to the tyres and damage passed in. Tick moves Driving to Selecting after a long enough stand,
 * the Confirm methods move Selecting to Servicing, and Tick returns to Driving when the time is
 * up. Leaving the box or cancelling ends a selection, but a running service ignores both. The
 * online methods copy the state across without running these transitions.
 */
#include "race/pit_stop.h"

#include <algorithm>
#include <cmath>

#include "race/crash_rules.h"
#include "race/damage_state.h"
#include "race/online_car_state.h"
#include "race/tyre_config.h"
#include "race/tyre_set.h"

namespace KagiroRacing {

void PitStop::Reset() {
    Phase = PitPhase::Driving;
    StationarySeconds = 0.0f;
    Duration = 0.0f;
    Remaining = 0.0f;
    Completed = 0;
    TyreChanges = 0;
    Repairs = 0;
    Service = PitService::Tyres;
    consumed = false;
}

// Clearing consumed arms the next box entry. The counters and the selected tyre survive, unlike
// the counters in Reset.
void PitStop::Leave() {
    consumed = false;
    Phase = PitPhase::Driving;
    StationarySeconds = 0.0f;
    Duration = 0.0f;
    Remaining = 0.0f;
}

void PitStop::Tick(bool inBox, float speed, float dt, TyreSet& tyres, DamageState* damage) {
    if (Phase == PitPhase::Servicing) {
        Remaining = std::max(0.0f, Remaining - dt);
        // The tolerance absorbs rounding from repeated subtraction: with 0.000004 s left the
        // service ends now rather than a tick later.
        if (Remaining <= 0.00001f) {
            if (Service != PitService::Repair) {
                tyres.Install(Selected);
                TyreChanges += 1;
            }
            // Only a repair that ran is counted.
            if (Service != PitService::Tyres && damage != nullptr) {
                damage->Repair();
                Repairs += 1;
            }
            Phase = PitPhase::Driving;
            Remaining = 0.0f;
            Completed += 1;
        }
        return;
    }
    if (!inBox) {
        Leave();
        return;
    }
    if (Phase == PitPhase::Driving) {
        if (rules->tyres.WithinStopSpeed(speed)) {
            StationarySeconds += dt;
            // StationarySeconds keeps its value through selection and service, so consumed is what
            // stops the menu from opening again straight after a service in the same box visit.
            if (!consumed && rules->tyres.StopHoldSeconds <= StationarySeconds + 0.00001f) {
                Phase = PitPhase::Selecting;
                consumed = true;
            }
        } else {
            StationarySeconds = 0.0f;
        }
    }
}

bool PitStop::Confirm(int kind) {
    if (!IsTyreKind(kind) || Phase != PitPhase::Selecting) return false;
    Selected = static_cast<TyreKind>(kind);
    Service = PitService::Tyres;
    Phase = PitPhase::Servicing;
    Duration = Remaining = TyreConfig::ServiceSeconds;
    return true;
}

// All refusals come before the first write to the stop, so a false result leaves it unchanged.
bool PitStop::ConfirmService(int kind, bool changeTyres, bool repair, DamageState* damage) {
    if (!IsTyreKind(kind) || (!changeTyres && !repair) || Phase != PitPhase::Selecting) return false;
    float repairTime = 0.0f;
    if (repair) {
        if (damage == nullptr || !damage->Repairable()) return false;
        Service = changeTyres ? PitService::Both : PitService::Repair;
        repairTime = rules->crash.RepairSeconds(damage->Grade);
    } else {
        Service = PitService::Tyres;
    }
    Selected = static_cast<TyreKind>(kind);
    Phase = PitPhase::Servicing;
    // Tyres and repair run side by side, so the longer one sets the time: 3 s and 7 s would hold
    // the car for 7 s, not 10.
    Duration = Remaining = std::max(changeTyres ? TyreConfig::ServiceSeconds : 0.0f, repairTime);
    return true;
}

bool PitStop::ConfirmRepair(DamageState* damage) {
    // Selected only satisfies the kind check here; with changeTyres false it is not installed.
    return ConfirmService(Selected, false, true, damage);
}

// Opens the selection again without leaving the box, bypassing consumed. After Cancel the full
// hold must be served again.
bool PitStop::Reopen(bool inBox, float speed) {
    if (Phase != PitPhase::Driving || !inBox || !rules->tyres.WithinStopSpeed(speed) ||
        !(StationarySeconds >= rules->tyres.StopHoldSeconds)) {
        return false;
    }
    Phase = PitPhase::Selecting;
    return true;
}

void PitStop::Cancel() {
    if (Phase != PitPhase::Selecting) return;
    Phase = PitPhase::Driving;
    StationarySeconds = 0.0f;
}

void PitStop::ExportOnline(OnlineCarState& state) const {
    state.pitPhase = static_cast<int>(Phase);
    state.pitService = static_cast<int>(Service);
    state.pitRemaining = Remaining;
    state.pitSelected = static_cast<int>(Selected);
    state.stationary = StationarySeconds;
    state.pitDuration = Duration;
}

// Non-finite times keep the current value and negative ones become zero. The counters and consumed
// are not part of the exchange.
void PitStop::ImportOnline(const OnlineCarState& state) {
    if (state.pitPhase >= 0 && state.pitPhase <= 2) Phase = static_cast<PitPhase>(state.pitPhase);
    if (state.pitService >= 0 && state.pitService <= 2) Service = static_cast<PitService>(state.pitService);
    if (IsTyreKind(state.pitSelected)) Selected = static_cast<TyreKind>(state.pitSelected);
    if (std::isfinite(state.pitRemaining)) Remaining = std::max(0.0f, state.pitRemaining);
    if (std::isfinite(state.stationary)) StationarySeconds = std::max(0.0f, state.stationary);
    if (std::isfinite(state.pitDuration)) Duration = std::max(0.0f, state.pitDuration);
}

}  // namespace KagiroRacing
