/*
 * Holds one process-wide set of fog, ambient, skybox, reflection and sun values and works out fog
 * and ambient light from it. Setters write straight into the shared state and getters read it
 * back, so a change shows in the next call that reads it. FogFactor and AmbientFor combine several
 * fields, which can be set in any order beforehand. Reset puts every field back at once.
 */
#include "engine/render/render_settings.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ref.h"
#include "engine/render/cubemap.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/resource_ref.h"

namespace engine {
namespace {
// The initialisers here are also the values Reset restores, so changing one changes both the
// starting look and the look after a reset. The skybox, reflection and sun are references to
// objects owned elsewhere.
struct State {
    bool fog = false;
    FogMode mode = FogMode::ExponentialSquared;
    Color fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float density = 0.01f;
    float start = 0.0f, end = 300.0f;
    AmbientMode ambientMode = AmbientMode::Trilight;
    Color sky{0.212f, 0.227f, 0.259f, 1.0f};
    Color equator{0.114f, 0.125f, 0.133f, 1.0f};
    Color ground{0.047f, 0.043f, 0.035f, 1.0f};
    float ambientIntensity = 1.0f;
    ResourceRef<Material> skybox;
    ResourceRef<Texture> reflection;
    float reflectionIntensity = 1.0f;
    Ref<Light> sun;
};
State state;
}  // namespace

bool RenderSettings::Fog() {
    return state.fog;
}
void RenderSettings::SetFog(bool enabled) {
    state.fog = enabled;
}
FogMode RenderSettings::GetFogMode() {
    return state.mode;
}
void RenderSettings::SetFogMode(FogMode mode) {
    state.mode = mode;
}
Color RenderSettings::FogColor() {
    return state.fogColor;
}
void RenderSettings::SetFogColor(Color c) {
    state.fogColor = c;
}
float RenderSettings::FogDensity() {
    return state.density;
}
void RenderSettings::SetFogDensity(float d) {
    // A negative density counts as zero, which keeps the full surface colour in both exponential
    // modes.
    state.density = std::max(0.0f, d);
}
float RenderSettings::FogStartDistance() {
    return state.start;
}
void RenderSettings::SetFogStartDistance(float m) {
    state.start = m;
}
float RenderSettings::FogEndDistance() {
    return state.end;
}
void RenderSettings::SetFogEndDistance(float m) {
    state.end = m;
}

// With fog off, the distance and the other fog fields have no effect. Start and end matter only to
// the linear mode, density only to the two exponential ones.
float RenderSettings::FogFactor(float d) {
    if (!state.fog) return 1.0f;
    float f = 1.0f;
    switch (state.mode) {
        case FogMode::Linear:
            // With start 0 and end 300, a distance of 75 keeps 225/300 = 0.75 of the colour. When
            // end is not beyond start the division is avoided and the fog becomes a hard step at
            // end.
            f = state.end > state.start ? (state.end - d) / (state.end - state.start)
                                        : (d < state.end ? 1.0f : 0.0f);
            break;
        case FogMode::Exponential:
            f = std::exp(-state.density * d);
            break;
        case FogMode::ExponentialSquared:
            // Density 0.01 at distance 100 gives exp(-1), about 0.37; at 200 it gives exp(-4),
            // about 0.02.
            f = std::exp(-(state.density * d) * (state.density * d));
            break;
    }
    // The linear formula goes above 1 nearer than start and below 0 beyond end, so the result is
    // limited here.
    return std::clamp(f, 0.0f, 1.0f);
}

AmbientMode RenderSettings::GetAmbientMode() {
    return state.ambientMode;
}
void RenderSettings::SetAmbientMode(AmbientMode mode) {
    state.ambientMode = mode;
}
Color RenderSettings::AmbientSkyColor() {
    return state.sky;
}
void RenderSettings::SetAmbientSkyColor(Color c) {
    state.sky = c;
}
Color RenderSettings::AmbientEquatorColor() {
    return state.equator;
}
void RenderSettings::SetAmbientEquatorColor(Color c) {
    state.equator = c;
}
Color RenderSettings::AmbientGroundColor() {
    return state.ground;
}
void RenderSettings::SetAmbientGroundColor(Color c) {
    state.ground = c;
}
float RenderSettings::AmbientIntensity() {
    return state.ambientIntensity;
}
void RenderSettings::SetAmbientIntensity(float i) {
    state.ambientIntensity = i;
}

// Flat mode uses the sky colour alone and ignores y. Intensity scales the three colour channels
// without an upper limit, while alpha stays 1.
Color RenderSettings::AmbientFor(float y) {
    Color c = state.sky;
    if (state.ambientMode == AmbientMode::Trilight) {
        y = std::clamp(y, -1.0f, 1.0f);
        // The equator colour is the middle of both blends, so the two halves meet at y = 0. For y
        // = -0.5 the result lies halfway between equator and ground.
        c = y >= 0.0f ? Color::Lerp(state.equator, state.sky, y)
                      : Color::Lerp(state.equator, state.ground, -y);
    }
    return {c.r * state.ambientIntensity, c.g * state.ambientIntensity, c.b * state.ambientIntensity, 1.0f};
}

Material* RenderSettings::Skybox() {
    return state.skybox.Get();
}
void RenderSettings::SetSkybox(Material* m) {
    state.skybox = m;
}
Cubemap* RenderSettings::CustomReflection() {
    // The slot is typed as Texture, but SetCustomReflection is its only setter and takes a
    // Cubemap, which is what makes this downcast valid.
    return static_cast<Cubemap*>(state.reflection.Get());
}
void RenderSettings::SetCustomReflection(Cubemap* c) {
    state.reflection = c;
}
float RenderSettings::ReflectionIntensity() {
    return state.reflectionIntensity;
}
void RenderSettings::SetReflectionIntensity(float i) {
    state.reflectionIntensity = i;
}
Light* RenderSettings::Sun() {
    return state.sun.Get();
}
void RenderSettings::SetSun(Light* light) {
    state.sun = light;
}
void RenderSettings::Reset() {
    state = State{};
}

}  // namespace engine
