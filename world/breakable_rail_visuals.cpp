/*
 * The mesh hooks have empty bodies, so calling them changes nothing.
 */
#include "world/breakable_rail_visuals.h"

namespace KagiroRacing {

void BreakableRailVisuals::UpdateBay(int) {}

void BreakableRailVisuals::Flush() {}

void BreakableRailVisuals::Reset() {}

}  // namespace KagiroRacing
