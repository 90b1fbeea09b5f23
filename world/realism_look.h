#pragma once

namespace KagiroRacing {

// The process-wide detailed look: on unless the command line holds "-realism-baseline".
// The game sets it once at start-up; cameras and car models read it.
struct RealismLook {
    static inline bool Enabled = true;
};

}  // namespace KagiroRacing
