#include "app/front_end_stand_in.h"

#include "app/racing_game.h"

namespace KagiroRacing {

void FrontEndStandIn::Update() {
    if (started || game == nullptr || game->startFailed) return;
    started = true;
    if (game->state == RaceState::Menu) game->BeginRace();
}

}  // namespace KagiroRacing
