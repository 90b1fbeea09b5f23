#pragma once

#include <vector>

#include "scenery/city_records.h"
#include "scenery/imported_scenery.h"

namespace KagiroRacing {

class Circuit;

// The street circuit's harbour and town, laid out from its centre line: the harbour right of the track
// along the yacht places, the buildings clear of the driving area, the pits, the tunnel, the stands, the
// flags, the pool deck and the water.
WaterPolygon MonacoWater(const Circuit& monaco);
CityData MonacoBuildings(const Circuit& monaco, const WaterPolygon& water);

// An imported scenery set for a circuit with imported scenery: a terrain kept at least 0.35 m under the
// road out to the guardrails and the paddock, with hills beyond, and a few landmark masses (stands,
// woods, buildings), all from the centre line.
std::vector<SceneryMeshRecord> ImportedScenery(const Circuit& circuit);

}  // namespace KagiroRacing
