#include "app/front_end_stand_in.h"

namespace KagiroRacing {

void FrontEndStandIn::Update() {
    if (started || game == nullptr || game->StartFailed()) return;
    // The first race starts once the front end shows its race set-up page (as its start button would).
    if (game->State() == RaceState::Menu) game->BeginRace();
    if (game->State() != RaceState::Menu) started = true;
}

}  // namespace KagiroRacing
