#pragma once

namespace KagiroRacing {

// AI driver class; the driving code tells only None from the others.
enum class AITier : int { None = 0, SuperProfessional = 1, Professional = 2 };

}  // namespace KagiroRacing
