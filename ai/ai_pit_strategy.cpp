#include "ai/ai_pit_strategy.h"

namespace KagiroRacing {

void AIPitStrategy::Reset() {
    planned = false;
}

bool AIPitStrategy::Step(RaceCar&, float, double, bool) {
    return false;
}

bool AIPitStrategy::Drive(RaceCar&, int, int, const std::vector<RaceCar*>&) {
    return false;
}

}  // namespace KagiroRacing
