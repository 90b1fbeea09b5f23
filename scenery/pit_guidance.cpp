/*
 * Computes which render layers a player's camera draws, starting from all layers except the
 * guidance and cockpit-only ones.
 */
#include "scenery/pit_guidance.h"

#include <cstdint>

namespace KagiroRacing {

int PitGuidance::CameraMask(int player, bool cockpit) {
    auto bit = [](int layer) { return std::uint32_t{1} << layer; };
    std::uint32_t mask = ~(bit(GuidanceLayer) | bit(GuidanceLayer + 1) | bit(CockpitOnlyLayer) |
                           bit(CockpitOnlyLayer + 1));
    // Only players 0 and 1 have layers of their own.
    if (player < 0 || player > 1) return static_cast<int>(mask);
    // Player 1 in the cockpit gains layers 11 and 13 and loses layer 9.
    mask |= bit(GuidanceLayer + player);
    if (cockpit) {
        mask |= bit(CockpitOnlyLayer + player);
        mask &= ~bit(HiddenFromCockpitLayer + player);
    }
    return static_cast<int>(mask);
}

}  // namespace KagiroRacing
