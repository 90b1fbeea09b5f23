/*
 * Spreads contact pushes over a short time, holding a scalar part and a vector part that share one
 * countdown. A new push of either kind restarts the full window for both.
 */
#include "race/contact_response.h"

#include <algorithm>
#include <cmath>

#include "race/online_car_state.h"

namespace KagiroRacing {

void ContactResponse::Add(engine::Vector3 delta) {
    if (!std::isfinite(delta.SqrMagnitude())) return;
    PendingVelocity += delta;
    remaining = std::max(remaining, CrushSeconds);
}

void ContactResponse::Add(float delta) {
    if (!std::isfinite(delta)) return;
    Pending += delta;
    remaining = std::max(remaining, CrushSeconds);
}

float ContactResponse::Step(float dt) {
    if (dt <= 0.0f || remaining <= 0.0f) return 0.0f;
    // Taking dt / remaining of what is left gives an even release: 0.7 over 0.14 s at dt 0.02
    // yields 0.1, then 0.6 * 0.02 / 0.12, again 0.1.
    float part = std::min(1.0f, dt / remaining) * Pending;
    Pending -= part;
    remaining = std::max(0.0f, remaining - dt);
    if (remaining == 0.0f) Pending = 0.0f;
    return part;
}

engine::Vector3 ContactResponse::StepVector(float dt) {
    if (dt <= 0.0f || remaining <= 0.0f) return engine::Vector3::Zero();
    // If Step ran first, it could bring the window to zero and leave the last of the vector
    // unreleased.
    engine::Vector3 part = PendingVelocity * std::min(1.0f, dt / remaining);
    PendingVelocity -= part;
    return part;
}

void ContactResponse::Reset() {
    Pending = 0.0f;
    remaining = 0.0f;
    PendingVelocity = engine::Vector3::Zero();
}

void ContactResponse::Restore(float pending, float seconds) {
    Pending = std::isfinite(pending) ? pending : 0.0f;
    remaining = std::isfinite(seconds) ? std::clamp(seconds, 0.0f, CrushSeconds) : 0.0f;
    // Without a window nothing could release the push, so it is dropped.
    if (remaining == 0.0f) Pending = 0.0f;
}

void ContactResponse::ExportOnline(OnlineCarState& s) const {
    s.contactPending = Pending;
    s.contactRemaining = remaining;
    s.impulseX = PendingVelocity.x;
    s.impulseZ = PendingVelocity.z;
}

void ContactResponse::ImportOnline(const OnlineCarState& s) {
    Restore(s.contactPending, s.contactRemaining);
    auto finite = [](float value) { return std::isfinite(value) ? value : 0.0f; };
    // The vertical part is not in the snapshot and comes back as zero.
    RestoreVector(engine::Vector3(finite(s.impulseX), 0.0f, finite(s.impulseZ)));
}

}  // namespace KagiroRacing
