/*
 * Runs the boost as a function of race time: Configure draws the first offer time, Step raises the
 * offer and shapes the multiplier, and Activate consumes the offer and draws the next one. Delays
 * depend only on the seed, cycle number, index and rules, so equal inputs repeat the same plan.
 * Snapshots carry times rather than the offer itself, which Step works out again on import.
 */
#include "race/ers_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/math/mathf.h"
#include "engine/random/random.h"
#include "race/ers_config.h"
#include "race/online_car_state.h"

namespace KagiroRacing {

using engine::Mathf;

void ERSController::Configure(const ERSConfig& rules, std::string_view trackId, int randomSeed, float baseIndex) {
    seed = randomSeed;
    cycle = 0;
    cooldownStarted = 0.0f;
    clock = 0.0f;
    delayPercent = rules.DelayPercentPerTenth;
    Available = false;
    started = -1.0f;
    Multiplier = 1.0f;
    Enabled = rules.Enabled(trackId);
    opportunityMin = std::max(0.1f, rules.OpportunityMin);
    opportunityMax = std::max(opportunityMin, rules.OpportunityMax);
    // The floor keeps the ramp divisions in Step away from zero.
    rampUp = std::max(0.1f, rules.RampUp);
    rampDown = std::max(0.1f, rules.RampDown);
    peak = Mathf::Clamp(rules.Multiplier, 1.0f, 2.0f);
    // Delay reads the seed, cycle, delay percentage and opportunity bounds, so this must follow
    // their assignments.
    next = Enabled ? Delay(baseIndex) : Never;
}

float ERSController::Delay(float baseIndex) const {
    // seed + cycle x 104729 with 32-bit wrap-around.
    const uint32_t mixed = static_cast<uint32_t>(seed) + static_cast<uint32_t>(cycle) * 104729u;
    // Going through int32_t extends the sign: a mixed value of 0xFFFFFFFF becomes a 64-bit seed
    // with all bits set.
    engine::Random random(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mixed))));
    const float u = static_cast<float>(random.NextDouble());
    // The percentage compounds for each 0.1 of index below 1: 5 percent at index 0.8 gives 1.05
    // squared, or 1.1025. An index above 1 shortens the delay instead.
    const float factor = std::pow(1.0f + delayPercent / 100.0f, (1.0f - std::max(0.0f, baseIndex)) * 10.0f);
    return factor * (opportunityMin + (opportunityMax - opportunityMin) * Mathf::Clamp01(u));
}

void ERSController::Step(float time) {
    if (!std::isfinite(time)) return;
    clock = std::max(0.0f, time);
    if (!Enabled) {
        Available = false;
        Multiplier = 1.0f;
        return;
    }
    if (started >= 0.0f) {
        const float a = std::max(0.0f, time - started);
        if (a < rampUp) {
            // With peak 1.2 and both ramps 3 s, the multiplier is 1.1 at 1.5 s, 1.2 at 3 s and 1.1
            // again at 4.5 s.
            Multiplier = 1.0f + (peak - 1.0f) * Mathf::Clamp01(a / rampUp);
        } else if (a < rampUp + rampDown) {
            Multiplier = peak + (1.0f - peak) * Mathf::Clamp01((a - rampUp) / rampDown);
        } else {
            Multiplier = 1.0f;
            started = -1.0f;
            // An offer that fell due during the boost is raised only now, as the ramp branches
            // return without checking next.
            if (time >= next) Available = true;
        }
        return;
    }
    if (time >= next) Available = true;
}

bool ERSController::Activate(float time, float baseIndex) {
    if (!std::isfinite(time)) return false;  // would leave the cycle without a next offer
    Step(time);
    if (!Enabled || !Available || started >= 0.0f) return false;
    Available = false;
    started = time;
    cooldownStarted = time;
    // The unsigned addition wraps, avoiding signed overflow. It comes before Delay so that the
    // next draw uses a new cycle number.
    cycle = static_cast<int>(static_cast<uint32_t>(cycle) + 1u);
    next = time + Delay(baseIndex);
    Multiplier = 1.0f;
    return true;
}

void ERSController::Disable() {
    Enabled = false;
    Available = false;
    started = -1.0f;
    Multiplier = 1.0f;
}

void ERSController::CaptureOnline(OnlineCarState& state) const {
    state.ersEnabled = Enabled;
    state.ersStarted = started;
    state.ersNext = next == Never ? 0.0f : next;
    state.ersClock = clock;
    state.ersCooldownStarted = cooldownStarted;
    state.ersMultiplier = Multiplier;
    state.ersCycle = cycle;
}

void ERSController::ApplyOnline(const OnlineCarState& state) {
    Available = false;
    Enabled = state.ersEnabled;
    if (std::isfinite(state.ersNext)) next = state.ersNext;
    if (std::isfinite(state.ersStarted)) started = state.ersStarted;
    if (std::isfinite(state.ersCooldownStarted)) cooldownStarted = state.ersCooldownStarted;
    if (state.ersCycle >= 0) cycle = state.ersCycle;
    if (Enabled) {
        // Rebuilds Available and Multiplier from the received times, so it must come after they
        // are stored.
        Step(state.ersClock);
    } else {
        started = -1.0f;
        Multiplier = 1.0f;
    }
}

}  // namespace KagiroRacing
