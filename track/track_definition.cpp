/*
 * Stores a circuit's data and derives its traits by comparing the id, so an id that matches no
 * case gets a pace ratio of 1 and no traits.
 */
#include "track/track_definition.h"

#include <utility>

namespace KagiroRacing {

TrackDefinition::TrackDefinition(std::string id, std::string name, std::string country, std::string title,
                                 float length, float halfWidth, float barrier)
    : Id(std::move(id)),
      Country(std::move(country)),
      Title(std::move(title)),
      DisplayName(std::move(name)),
      Length(length),
      HalfWidth(halfWidth),
      Barrier(barrier) {}

float TrackDefinition::PaceRatio() const {
    // Differs from Ratio(), which is 3337 / 5807 or about 0.57 here.
    if (Id == "monaco") return 0.80150604f;
    if (Id == "silverstone") return 0.95747817f;
    if (Id == "monza") return 1.15f;
    if (Id == "spa") return 1.4f;
    if (Id == "interlagos") return 1.05f;
    return 1.0f;
}

bool TrackDefinition::Expansion() const {
    return Id == "monza" || Id == "spa" || Id == "interlagos";
}

bool TrackDefinition::Street() const {
    return Id == "monaco";
}

bool TrackDefinition::CompactPit() const {
    // Every street circuit is compact, so PitLane combines the short entry with the street
    // laterals.
    return Street() || Id == "spa" || Id == "interlagos";
}

}  // namespace KagiroRacing
