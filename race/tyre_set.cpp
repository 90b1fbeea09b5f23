/*
 * Tracks the wear of one fitted set and derives its index and grip from the race's tables. Install
 * zeroes the losses, AddDistance and AddBraking then add to them, and Index subtracts both from
 * the compound's new value. Wear is scaled by the track's length, so that length must not be zero.
 */
#include "race/tyre_set.h"

#include <algorithm>
#include <cmath>

#include "engine/math/mathf.h"
#include "track/circuit.h"
#include "race/online_car_state.h"
#include "race/tyre_config.h"
#include "race/weather_system.h"

namespace KagiroRacing {

namespace {

int Slot(TyreKind kind) {
    // Keeps table lookups in range: a kind outside the four compounds reads the Soft entry.
    return IsTyreKind(static_cast<int>(kind)) ? static_cast<int>(kind) : 0;
}

}  // namespace

float TyreSet::Index() const {
    return static_cast<float>(static_cast<double>(rules->tyres.NewIndex[Slot(Kind)]) - (WearLoss + BrakeLoss));
}

float TyreSet::Grip(float weatherGrip) const {
    if (Kind == TyreKind::Wet) return rules->tyres.WetGrip;
    return rules->tyres.DryGrip[std::min(Slot(Kind), 2)] * weatherGrip;
}

double TyreSet::EquivalentLaps() const {
    return DistanceMeters / static_cast<double>(track->Length);
}

void TyreSet::Install(TyreKind kind) {
    Kind = IsTyreKind(static_cast<int>(kind)) ? kind : TyreKind::Medium;
    WearLoss = 0.0;
    BrakeLoss = 0.0;
    DistanceMeters = 0.0;
    // Counts fittings, so a change to the same compound can still be told from no change.
    Installation += 1;
}

void TyreSet::AddDistance(float actualMeters, bool raining) {
    // Written as a negated test so that NaN is rejected along with zero and negative distances.
    if (!(actualMeters > 0.0f)) return;
    const int slot = Slot(Kind);
    const double rate = raining ? rules->tyres.RainWearPerLap[slot] : rules->tyres.WearPerLap[slot];
    DistanceMeters += actualMeters;
    WearLoss += static_cast<double>(actualMeters) * rate / static_cast<double>(track->Length);
}

void TyreSet::AddBraking(float forwardSpeed, bool reverseKeyHeld, bool brakingApplied, float dt) {
    if (!(forwardSpeed > 0.0f) || !reverseKeyHeld || !brakingApplied || !(dt > 0.0f)) return;
    // The share of the full rate rises from 0 at 55 m/s to 1 at 91.67 m/s. At 73.33 m/s it is (0.8
    // - 0.6) / 0.4 = 0.5, so a medium set loses 0.00075 per second.
    const float r = engine::Mathf::Clamp01((forwardSpeed / 91.66667f - TyreConfig::BrakeStartRatio) /
                                           TyreConfig::BrakeRange);
    const int slot = Slot(Kind);
    BrakeLoss = std::min(static_cast<double>(rules->tyres.BrakeLossCap[slot]),
                         BrakeLoss + static_cast<double>(r * rules->tyres.BrakeLossPerSecond[slot] * dt));
}

void TyreSet::ExportOnline(OnlineCarState& s) const {
    s.tyre = static_cast<int>(Kind);
    s.tyreDistance = DistanceMeters;
    s.tyreWear = WearLoss;
    s.brakeLoss = BrakeLoss;
    s.installation = Installation;
}

void TyreSet::ImportOnline(const OnlineCarState& s) {
    if (IsTyreKind(s.tyre)) Kind = static_cast<TyreKind>(s.tyre);
    DistanceMeters = s.tyreDistance;
    WearLoss = s.tyreWear;
    BrakeLoss = s.brakeLoss;
    Installation = s.installation;
}

}  // namespace KagiroRacing
