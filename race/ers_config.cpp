/*
 * Reads the circuit's flag by catalog index; any nonzero value enables ERS.
 */
#include "race/ers_config.h"

#include "track/track_catalog.h"

namespace KagiroRacing {

bool ERSConfig::Enabled(std::string_view trackId) const {
    return Tracks[TrackCatalog::IndexOf(trackId)] != 0;
}

}  // namespace KagiroRacing
