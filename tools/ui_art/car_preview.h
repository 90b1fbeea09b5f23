#pragma once

#include <vector>

#include "engine/math/color.h"
#include "tools/ui_art/vector_canvas.h"
#include "scenery/car_mesh_asset.h"

namespace KagiroRacing {

// Paints the car meshes into the canvas as seen from the front left, lit from above, in a team's
// body and accent colours, fitted inside the canvas with a margin and a soft ground shadow.
void PaintCarPreview(VectorCanvas& canvas, const std::vector<CarMeshRecord>& meshes, engine::Color body,
                     engine::Color accent);

}  // namespace KagiroRacing
