#include "engine/render/quality.h"

#include <algorithm>

namespace engine {
namespace {
struct State {
    int aa = 0;
    AnisotropicFiltering aniso = AnisotropicFiltering::Enable;
    ShadowQuality shadows = ShadowQuality::All;
    int shadowResolution = 2048;
    float shadowDistance = 150.0f;
    int cascades = 1;
};
State state;
}  // namespace

int Quality::AntiAliasing() {
    return state.aa;
}
void Quality::SetAntiAliasing(int samples) {
    state.aa = samples >= 8 ? 8 : samples >= 4 ? 4 : samples >= 2 ? 2 : 0;
}
AnisotropicFiltering Quality::Anisotropic() {
    return state.aniso;
}
void Quality::SetAnisotropic(AnisotropicFiltering mode) {
    state.aniso = mode;
}
ShadowQuality Quality::Shadows() {
    return state.shadows;
}
void Quality::SetShadows(ShadowQuality quality) {
    state.shadows = quality;
}
int Quality::ShadowResolution() {
    return state.shadowResolution;
}
void Quality::SetShadowResolution(int texels) {
    int r = 256;
    while (r * 2 <= texels && r < 8192) r *= 2;
    state.shadowResolution = r;
}
float Quality::ShadowDistance() {
    return state.shadowDistance;
}
void Quality::SetShadowDistance(float metres) {
    state.shadowDistance = std::max(0.0f, metres);
}
int Quality::ShadowCascades() {
    return state.cascades;
}
void Quality::SetShadowCascades(int cascades) {
    state.cascades = cascades >= 4 ? 4 : cascades >= 2 ? 2 : 1;
}
void Quality::Reset() {
    state = State{};
}

}  // namespace engine
