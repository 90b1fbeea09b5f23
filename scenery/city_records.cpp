/*
 * Parses two JSON map records, the harbour outline and the town's buildings, and lets a record
 * through only when its numbers pass the checks. Both readers take the same path: clear out, parse
 * into a local record, check that record, then move it into out. The first failed check ends the
 * call, so out is never half filled. A success leaves error as it was, so the return value tells
 * the outcome, not the text.
 */
#include "scenery/city_records.h"

#include <cmath>

namespace KagiroRacing {

bool ReadWaterPolygon(std::string_view text, WaterPolygon& out, std::string& error) {
    out = WaterPolygon{};
    WaterPolygon read;
    if (!engine::Json::TryFromJson(text, read)) {
        error = "not a water polygon record";
        return false;
    }
    if (read.xz.size() % 2 != 0) {
        error = "odd number of outline coordinates";
        return false;
    }
    if (read.xz.size() < 6) {
        error = "fewer than three outline vertices";
        return false;
    }
    for (float f : read.xz)
        if (!std::isfinite(f)) {
            error = "outline coordinate that is not finite";
            return false;
        }
    if (read.triangles.size() % 3 != 0) {
        error = "triangle list not in threes";
        return false;
    }
    // Indices name vertices, not floats: eight numbers in xz make four vertices, so 0..3 pass and
    // 4 fails.
    const int vertices = static_cast<int>(read.xz.size() / 2);
    for (int index : read.triangles)
        if (index < 0 || index >= vertices) {
            error = "triangle index " + std::to_string(index) + " outside the outline";
            return false;
        }
    out = std::move(read);
    return true;
}

bool ReadCityData(std::string_view text, CityData& out, std::string& error) {
    out = CityData{};
    CityData read;
    if (!engine::Json::TryFromJson(text, read)) {
        error = "not a city record";
        return false;
    }
    for (const CityFootprint& building : read.buildings) {
        const std::string where = " in building \"" + building.name + "\"";
        // NaN compares false with both limits, so without the isfinite test it would pass.
        if (!std::isfinite(building.height) || building.height < 0.0f || building.height > MaxBuildingHeight) {
            error = "height outside 0.." + std::to_string(static_cast<int>(MaxBuildingHeight)) + " m" + where;
            return false;
        }
        if (!std::isfinite(building.base) || std::fabs(building.base) > MaxBuildingBase) {
            error = "base outside +-" + std::to_string(static_cast<int>(MaxBuildingBase)) + " m" + where;
            return false;
        }
        for (float f : building.xz)
            if (!std::isfinite(f) || std::fabs(f) > MaxCityCoordinate) {
                error = "outline coordinate outside +-" + std::to_string(static_cast<int>(MaxCityCoordinate)) +
                        " m" + where;
                return false;
            }
        // Below three vertices the loop does not run. Otherwise j wraps to 0 after the last
        // vertex, so the closing wall is measured too: n = 4 gives the pairs 0-1, 1-2, 2-3 and
        // 3-0.
        const std::size_t n = building.xz.size() / 2;
        for (std::size_t k = 0; n >= 3 && k < n; ++k) {
            const std::size_t j = (k + 1) % n;
            const float d = std::hypot(building.xz[2 * j] - building.xz[2 * k],
                                       building.xz[2 * j + 1] - building.xz[2 * k + 1]);
            if (d > MaxBuildingEdge) {
                error = "wall longer than " + std::to_string(static_cast<int>(MaxBuildingEdge)) + " m" + where;
                return false;
            }
        }
    }
    out = std::move(read);
    return true;
}

}  // namespace KagiroRacing
