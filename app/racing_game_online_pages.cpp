/*
 * Passes the online client's requests to clear text fields on to the interface, and drops them
 * while there is none.
 */
#include "app/racing_game.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

void RacingGame::ClearOnlineFields() {
    if (hud != nullptr) hud->ClearOnlineFields();
}

void RacingGame::ClearRoomField() {
    if (hud != nullptr) hud->ClearRoomField();
}

void RacingGame::ClearDirectField(const std::string& peer) {
    if (hud != nullptr) hud->ClearDirectField(peer);
}

}  // namespace KagiroRacing
