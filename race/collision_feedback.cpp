/*
 * Grades impacts and queues them to be taken oldest first, while Count also includes events
 * dropped from a full queue.
 */
#include "race/collision_feedback.h"

#include "race/crash_rules.h"

namespace KagiroRacing {

void CollisionFeedback::Record(float relativeMps) {
    // The negated test turns away NaN as well.
    if (!(relativeMps > 0.0f)) return;
    ++Count;
    LastRelativeKph = relativeMps * 3.6f;
    if (static_cast<int>(pending.size()) >= MaxPending) pending.pop_front();
    pending.push_back({static_cast<int>(rules->crash.Grade(relativeMps)), relativeMps * 3.6f});
}

bool CollisionFeedback::Take(ImpactSoundEvent& event) {
    if (pending.empty()) {
        event = {};
        return false;
    }
    event = pending.front();
    pending.pop_front();
    return true;
}

void CollisionFeedback::Reset() {
    // LastRelativeKph keeps its value through a reset.
    pending.clear();
    Count = 0;
}

}  // namespace KagiroRacing
