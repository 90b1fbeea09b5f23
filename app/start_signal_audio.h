#pragma once

#include <memory>

#include "race/start_signal.h"

namespace engine {
class SceneObject;
}

namespace KagiroRacing {

// The start cues through a new engine 2D source on the object, with the clips "StartTick" and "StartGo".
std::unique_ptr<StartSignalAudio> MakeStartSignalAudio(engine::SceneObject& object);

}  // namespace KagiroRacing
