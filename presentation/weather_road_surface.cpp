/*
 * Blends a set of road materials between recorded dry values and a wet look. Configure fills
 * parallel lists of materials and their dry values, Apply writes a blend of them for a given
 * wetness, and leaving the scene dries the materials and gives up the shared Current pointer. The
 * last written wetness gates the writes, so repeated calls with the same value cost nothing.
 */
#include "presentation/weather_road_surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"

namespace KagiroRacing {

// NaN equals nothing, so the first Apply writes whatever its value.
WeatherRoadSurface::WeatherRoadSurface() : lastWrittenWetness(std::numeric_limits<float>::quiet_NaN()) {}

void WeatherRoadSurface::Configure(const Circuit* circuit, const std::vector<engine::Material*>& roadMaterials) {
    // The old materials must be dried while their recorded values are still held; the lists are
    // replaced just below.
    Apply(0.0f);
    Track = circuit;
    materials.clear();
    colours.clear();
    smoothness.clear();
    metallic.clear();
    for (engine::Material* material : roadMaterials) {
        // Null entries are kept with filler values so that one index fits all four lists.
        materials.emplace_back(material);
        colours.push_back(material ? material->GetMainColor() : engine::Color::White());
        smoothness.push_back(material ? material->GetFloat("_Glossiness") : 0.0f);
        metallic.push_back(material ? material->GetFloat("_Metallic") : 0.0f);
    }
    AppliedWetness = 0.0f;
    lastWrittenWetness = std::numeric_limits<float>::quiet_NaN();
    Current = this;
}

void WeatherRoadSurface::Apply(float wetness) {
    // Not-a-number reads as dry.
    const float w = std::isnan(wetness) ? 0.0f : std::clamp(wetness, 0.0f, 1.0f);
    AppliedWetness = w;
    if (w == lastWrittenWetness) return;
    lastWrittenWetness = w;
    ++MaterialWriteBatches;
    const float k = 1.0f - 0.28f * w;
    for (size_t i = 0; i < materials.size(); ++i) {
        engine::Material* material = materials[i].Get();
        if (material == nullptr) continue;
        const engine::Color c = colours[i];
        material->SetMainColor(engine::Color(c.r * k, c.g * k, c.b * k, c.a));
        const float s = smoothness[i], m = metallic[i];
        // The max keeps a material that is already glossier than the wet target from turning
        // duller. At wetness 0.5 a dry value of 0.43 becomes 0.63.
        material->SetFloat("_Glossiness", s + w * (std::max(s, 0.83f) - s));
        material->SetFloat("_Metallic", m + w * (std::max(m, 0.13f) - m));
    }
}

void WeatherRoadSurface::OnEnable() {
    if (!materials.empty()) Current = this;
}

void WeatherRoadSurface::OnDisable() {
    Leave();
}

void WeatherRoadSurface::OnDestroy() {
    Leave();
}

void WeatherRoadSurface::Leave() {
    Apply(0.0f);
    // A newer surface may have taken over already, and its claim must survive this one leaving.
    if (Current == this) Current = nullptr;
}

WeatherRoadSurface* WeatherRoadSurface::AddToScenery(engine::SceneObject& scenery, const Circuit* circuit) {
    std::vector<engine::Material*> roadMaterials;
    for (const std::string key : {"road", "rubbered"}) {
        for (engine::MeshRenderer* renderer : scenery.GetComponentsInChildren<engine::MeshRenderer>(true)) {
            const std::string& name = renderer->Object().Name();
            if (name != key && name.rfind(key + " sector ", 0) != 0) continue;
            if (engine::Material* material = renderer->SharedMaterial()) {
                roadMaterials.push_back(material);
                // One material per key is enough, so the search stops at the first matching
                // renderer that has one.
                break;
            }
        }
    }
    WeatherRoadSurface* surface = scenery.AddComponent<WeatherRoadSurface>();
    surface->Configure(circuit, roadMaterials);
    return surface;
}

}  // namespace KagiroRacing
