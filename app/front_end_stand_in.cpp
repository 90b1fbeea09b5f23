#include "app/front_end_stand_in.h"

#include "app/racing_game.h"

namespace KagiroRacing {

void FrontEndStandIn::Update() {
    if (started || game == nullptr || game->startFailed) return;
    // The first race starts once the front end shows its race set-up page (as its start button would).
    if (game->state == RaceState::Menu) game->BeginRace();
    if (game->state != RaceState::Menu) started = true;
}

}  // namespace KagiroRacing
