#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

// The filmic full-screen pass of a player camera. Passes the image through until it lands.
class FilmicCamera : public engine::Component {};

}  // namespace KagiroRacing
