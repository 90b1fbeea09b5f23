#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json.h"

namespace KagiroRacing {

// The street circuit's harbour: the outline as x, z pairs and a triangulation by vertex number.
struct WaterPolygon {
    std::vector<float> xz;
    std::vector<int> triangles;
};
KAGIRO_JSON_RECORD(WaterPolygon, xz, triangles)

// One building of the street circuit's town: outline x, z pairs, height above its base, base height.
struct CityFootprint {
    std::string name;
    float height = 0.0f;
    float base = 0.0f;
    std::vector<float> xz;
};
KAGIRO_JSON_RECORD(CityFootprint, name, height, base, xz)

struct CityData {
    std::vector<CityFootprint> buildings;
};
KAGIRO_JSON_RECORD(CityData, buildings)

// The map records read from their text, checked: a harbour needs an even outline of finite numbers
// with at least three vertices and whole triangles whose indices name those vertices. On a fault the
// reader returns false with the reason and leaves out empty.
bool ReadWaterPolygon(std::string_view text, WaterPolygon& out, std::string& error);
// What a town beside a real circuit stays within: every outline coordinate (m from the circuit's
// origin), a building's height and base, and one wall's length.
constexpr float MaxCityCoordinate = 10000.0f;
constexpr float MaxBuildingHeight = 500.0f;
constexpr float MaxBuildingBase = 1000.0f;
constexpr float MaxBuildingEdge = 1000.0f;

// The town: false with the reason, and out empty, when the text is no city record or a footprint holds
// a number that is not finite or lies outside the limits above. Short outlines pass (the builder skips
// them).
bool ReadCityData(std::string_view text, CityData& out, std::string& error);

}  // namespace KagiroRacing
