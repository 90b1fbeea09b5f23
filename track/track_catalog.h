#pragma once

#include <array>
#include <string>
#include <string_view>

#include "track/track_definition.h"

namespace KagiroRacing {

// The six circuits in catalog order. Ids compare exactly; an unknown, empty or missing id means the
// first entry.
class TrackCatalog {
public:
    static constexpr int Count = 6;

    static const std::array<TrackDefinition, Count>& All();
    static const TrackDefinition& Get(std::string_view id);
    static int IndexOf(std::string_view id);
    static const std::string& Label(std::string_view id);
    // Renames a circuit as shown (a tuning document's identity); ignored for an index outside the catalog.
    static void SetDisplayName(int index, std::string name);
};

}  // namespace KagiroRacing
