/*
 * Tests a speed against the stop limit and gives each compound its display name and colour.
 */
#include "race/tyre_config.h"

#include <cmath>

namespace KagiroRacing {

bool TyreConfig::WithinStopSpeed(float speed) const {
    // The small margin absorbs rounding at the limit, and fabs treats reversing like rolling
    // forwards. With StopKph at 3 the limit is about 0.833 m/s.
    return std::fabs(speed) <= StopSpeed() + 1e-6f;
}

std::string TyreConfig::Label(TyreKind kind) {
    switch (kind) {
        case TyreKind::Soft:
            return "软胎";
        case TyreKind::Medium:
            return "中胎";
        case TyreKind::Hard:
            return "硬胎";
        case TyreKind::Wet:
            return "雨胎";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "";
}

engine::Color TyreConfig::Colour(TyreKind kind) {
    switch (kind) {
        case TyreKind::Soft:
            return {1.0f, 0.22f, 0.24f, 1.0f};
        case TyreKind::Medium:
            return {1.0f, 0.84f, 0.14f, 1.0f};
        case TyreKind::Hard:
            return {1.0f, 1.0f, 1.0f, 1.0f};
        case TyreKind::Wet:
            return {0.18f, 0.6f, 1.0f, 1.0f};
    }
    return engine::Color::White();
}

}  // namespace KagiroRacing
