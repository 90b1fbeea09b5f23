#pragma once

#include "engine/core/component.h"
#include "engine/core/scene_object.h"

namespace KagiroRacing {

class RacingGame;

// Rain and atmosphere around the player cameras. Draws nothing until the rain renderer lands.
class WeatherVisuals : public engine::Component {
public:
    RacingGame* game = nullptr;
    // Adds the rain renderer to the session's object if missing and binds it to the session.
    static void Attach(RacingGame& session, engine::SceneObject& object) {
        WeatherVisuals* visuals = object.GetComponent<WeatherVisuals>();
        if (visuals == nullptr) visuals = object.AddComponent<WeatherVisuals>();
        visuals->game = &session;
    }
};

}  // namespace KagiroRacing
