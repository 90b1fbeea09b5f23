#pragma once

namespace KagiroRacing {

// Impact damage grades; they only worsen between repairs.
enum class DamageGrade : int { None = 0, Light = 1, Medium = 2, Severe = 3 };

}  // namespace KagiroRacing
