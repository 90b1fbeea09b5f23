#pragma once

#include <array>
#include <vector>

namespace KagiroRacing {

class Circuit;

// Undented distance of the left and right rail faces from the centre line at every sample. On
// circuits with imported scenery the inner rail is pulled in on tight bends and slope-limited.
class RailContour {
public:
    explicit RailContour(const Circuit& track);

    // Face distance at track distance s; side < 0 left, else right.
    float Edge(float s, int side) const;

    const Circuit* track;
    std::array<std::vector<float>, 2> edges;
};

}  // namespace KagiroRacing
