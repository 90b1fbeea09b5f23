#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/vector3.h"
#include "track/track_projection.h"

namespace KagiroRacing {

class Circuit;

// The full-lap projection on the centre line (Circuit::Project with no hint), found through a grid of
// the centre line's segments instead of a scan of every segment; the result is the same.
class CrewProjection {
public:
    explicit CrewProjection(const Circuit& circuit);

    TrackProjection Project(engine::Vector3 pos) const;
    // The circuit's projector, made on first use.
    static const CrewProjection& Of(const Circuit& circuit);

private:
    static constexpr float Cell = 8.0f;

    const Circuit& circuit;
    float minX = 0.0f;
    float minZ = 0.0f;
    int columns = 1;
    int rows = 1;
    // Segment indices per cell, ascending.
    std::vector<std::vector<int>> cells;
    std::vector<engine::Vector3> segment;
    std::vector<float> segmentSquared;
    // Per segment, the query that scored it last (a segment lies in several cells).
    mutable std::vector<uint32_t> scored;
    mutable uint32_t query = 0;
};

}  // namespace KagiroRacing
