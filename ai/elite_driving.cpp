#include "ai/elite_driving.h"

namespace KagiroRacing {

void EliteDriving::Drive(RaceCar&, const std::vector<RaceCar*>&, float) {}

void EliteDriving::Traffic(RaceCar&, const std::vector<RaceCar*>&, float&, float&) {}

}  // namespace KagiroRacing
