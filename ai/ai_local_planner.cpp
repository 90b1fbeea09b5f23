#include "ai/ai_local_planner.h"

namespace KagiroRacing {

void AILocalPlanner::Reset(int) {}

}  // namespace KagiroRacing
