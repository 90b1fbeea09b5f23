#pragma once

#include <vector>

#include "scenery/car_mesh_asset.h"

namespace KagiroRacing {

// The single-seater of the car mesh asset, made of parametric shapes in car coordinates (metres, x right,
// y up, z forward, ground at y = 0): nose, front wing with endplates, sidepods, engine cover, rear wing,
// halo over the cockpit opening, mirrors, suspension arms and open wheels with tyres and rims.
// The same meshes on every call.
std::vector<CarMeshRecord> FormulaCarMeshes();

}  // namespace KagiroRacing
