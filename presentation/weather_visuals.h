#pragma once

#include "engine/core/component.h"
#include "engine/core/scene_object.h"

namespace KagiroRacing {

// What the rain renderer reads of the session's weather.
class WeatherView {
public:
    virtual ~WeatherView() = default;
    virtual bool Raining() const = 0;
    // 0 dry .. 1 soaked.
    virtual float Wetness() const = 0;
};

// Rain and atmosphere around the player cameras. Draws nothing until the rain renderer lands.
class WeatherVisuals : public engine::Component {
public:
    const WeatherView* game = nullptr;
    // Adds the rain renderer to the session's object if missing and binds it to the session.
    static void Attach(const WeatherView& session, engine::SceneObject& object) {
        WeatherVisuals* visuals = object.GetComponent<WeatherVisuals>();
        if (visuals == nullptr) visuals = object.AddComponent<WeatherVisuals>();
        visuals->game = &session;
    }
};

}  // namespace KagiroRacing
