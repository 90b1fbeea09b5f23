#pragma once

#include <algorithm>

#include "engine/core/component.h"

namespace KagiroRacing {

// The five-lamp start gantry of the scenery. The lamp meshes come with the scenery build; until then
// the rig only keeps its lit count.
class StartLightRig : public engine::Component {
public:
    int LitCount = -1;  // -1 so that the first SetLit always paints

    // Shows count lamps lit from the left (clamped to 0..5); a repeated count repaints nothing.
    void SetLit(int count) {
        count = std::clamp(count, 0, 5);
        if (count == LitCount) return;
        LitCount = count;
        Paint();
    }

protected:
    virtual void Paint() {}
};

}  // namespace KagiroRacing
