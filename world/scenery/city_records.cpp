/*
 * Parses scenery records from JSON text, reporting failure as false plus a short reason. A water
 * polygon is read into a local and moved to the caller only once its outline and triangle indices
 * pass every check, while city data is read straight into the caller's object.
 */
#include "world/scenery/city_records.h"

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
    // Two floats make one vertex, so six is the smallest outline that encloses an area.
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
    // Eight floats give four vertices, so indices 0 to 3 pass and 4 is refused.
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
    if (!engine::Json::TryFromJson(text, out)) {
        error = "not a city record";
        return false;
    }
    return true;
}

}  // namespace KagiroRacing
