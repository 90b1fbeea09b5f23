#pragma once

#include "engine/math/vector3.h"

namespace KagiroRacing {

struct OnlineCarState;

// A car's pending contact push, released over a short crush window instead of at once.
class ContactResponse {
public:
    static constexpr float CrushSeconds = 0.14f;

    float Pending = 0.0f;  // speed change along the heading still to be released
    float remaining = 0.0f;
    engine::Vector3 PendingVelocity;

    void Add(engine::Vector3 delta);
    void Add(float delta);
    // Releases the heading part; run after StepVector in the same step.
    float Step(float dt);
    // Releases the vector part; leaves the window for Step to shorten.
    engine::Vector3 StepVector(float dt);
    void Reset();
    void Restore(float pending, float seconds);
    void RestoreVector(engine::Vector3 pending) { PendingVelocity = pending; }
    // The online snapshot's contact fields, both ways.
    void ExportOnline(OnlineCarState& s) const;
    void ImportOnline(const OnlineCarState& s);
};

}  // namespace KagiroRacing
