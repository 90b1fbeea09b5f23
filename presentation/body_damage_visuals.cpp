#include "presentation/body_damage_visuals.h"

namespace KagiroRacing {

void BodyDamageVisuals::Reset() {}

void BodyDamageVisuals::Show(DamageGrade, const engine::Vector3&) {}

void BodyDamageVisuals::ShowCrush(const CrushState&) {}

void BodyDamageVisuals::Dispose() {}

}  // namespace KagiroRacing
