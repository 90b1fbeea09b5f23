#include "services/ghost_cloud.h"

#include "track/track_catalog.h"

namespace KagiroRacing {

void GhostCloud::RecordReady() {
    next = 0.0f;
    trackIndex = 0;
    Status = "幽灵已存本机，等待上传";
}

std::string GhostCloud::CircuitAt(int index, const std::string& selectedId) {
    if (index % 2 == 0) return selectedId;
    return TrackCatalog::All()[static_cast<size_t>(((index + 1) / 2) % TrackCatalog::Count)].Id;
}

}  // namespace KagiroRacing
