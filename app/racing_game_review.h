#pragma once

namespace KagiroRacing {

class RacingGame;

// Start-up's review step: the review edition's hooks, then the menu review when "-review-ui" is given.
void AttachReviews(RacingGame& game);

}  // namespace KagiroRacing
