/*
 * Hooks the control and online parts onto the game, then adds the menu probe only when
 * game.menuReview is set. The probe keeps pointers and a lambda bound to the game, so the game
 * must outlive it.
 */
#include "app/racing_game_review.h"

#include "app/racing_game.h"
#include "review/menu_review_probe.h"
#include "review/online_review.h"

namespace KagiroRacing {

void AttachReviews(RacingGame& game) {
    ControlReview::Initialize(game);
    OnlineReview::Attach(game);
    if (!game.menuReview) return;
    MenuReviewProbe* probe = game.AddComponent<MenuReviewProbe>();
    probe->game = &game;
    probe->capture = &game;
    probe->updates = game.updates;
    probe->telemetry = [&game](const RaceCar& car) -> EngineTelemetry* {
        CarPresenter* presenter = game.FindPresenter(car);
        return presenter != nullptr ? &presenter->engineState : nullptr;
    };
}

}  // namespace KagiroRacing
