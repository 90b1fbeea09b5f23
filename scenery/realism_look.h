#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/math/color.h"

namespace engine {
class Material;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

// The process-wide look: detailed unless the command line holds "-realism-baseline". The game sets it
// once at start-up from its arguments; cameras, car models and the track world read it.
struct RealismLook {
    static inline bool Enabled = true;
    static inline bool PreviousRenderCost = false;

    // Both switches from the process arguments (the program name first; exact, case-sensitive matches).
    static void SetArgs(std::span<const std::string> args);

    // Saturation x 0.92 and value x 0.94 in HSV, hue kept, alpha 1.
    static engine::Color Paint(engine::Color c);

    // A base material for the cockpit and car finish; "PreviewCarbon" turns it into carbon, the name
    // "Team highlights" into the layered paint.
    static engine::Material* Surface(std::string_view name, engine::Color color, float metal, float gloss,
                                     std::optional<std::string_view> texture = std::nullopt);
    static void Carbon(engine::Material& m);
    static void Coat(engine::Material& m);
    // The scene's light and shadow quality of the detailed look (after the track world's lighting).
    static void LightScene();
    // Finishes the car model's materials by their object names (Papaya, Accent, Carbon, Rubber, Chrome,
    // Rim) and lets every renderer cast shadows.
    static void FinishMaterials(engine::SceneObject& root);
};

}  // namespace KagiroRacing
