/*
 * Keeps the renderer's quality settings in one file-local State that the static methods share.
 * Setters bring numeric values into their legal range before storing them, so getters and the
 * renderer can read them unchecked. Limits on samples and shadows are stored apart from what was
 * asked and combined when read, so lifting a limit brings the request back. The frame budget lives
 * in the governor: setters configure it, FrameDrawn feeds it frame times, and DrawnScale reads its
 * result.
 */
#include "engine/render/quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/app.h"
#include "engine/render/graphics.h"
#include "engine/render/scale_governor.h"

namespace engine {
namespace {
// The initialisers are the defaults that Reset returns to, so a new field needs one here and
// nothing in Reset.
struct State {
    int aa = 0;
    int maxAa = 8;
    AnisotropicFiltering aniso = AnisotropicFiltering::Enable;
    ShadowQuality shadows = ShadowQuality::All;
    ShadowQuality maxShadows = ShadowQuality::All;
    int shadowResolution = 2048;
    float shadowDistance = 150.0f;
    int cascades = 1;
    int maxAniso = 16;
    float smallObjectPixels = 1.0f;
    float coarsePixels = 0.0f;
    float renderScale = 1.0f;
    int flushTriangles = 0;
    bool staticShadowCache = true;
    ScaleGovernor governor;
};
State state;

// Six significant digits without trailing zeros: 0.75 gives "0.75" and 2.0 gives "2". The longest
// %g output of a float fits the 16 characters.
std::string Pixels(float p) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", p);
    return text;
}
}  // namespace

int Quality::AntiAliasing() {
    return state.aa;
}
namespace {
// Rounds down to a listed count: 6 gives 4, while 1 or a negative number gives 0.
int SampleCount(int samples) {
    return samples >= 8 ? 8 : samples >= 4 ? 4 : samples >= 2 ? 2 : 0;
}
}  // namespace
void Quality::SetAntiAliasing(int samples) {
    state.aa = SampleCount(samples);
}
int Quality::MaxAntiAliasing() {
    return state.maxAa;
}
void Quality::SetMaxAntiAliasing(int samples) {
    state.maxAa = SampleCount(samples);
}
int Quality::Samples() {
    return std::min(state.aa, state.maxAa);
}
AnisotropicFiltering Quality::Anisotropic() {
    return state.aniso;
}
void Quality::SetAnisotropic(AnisotropicFiltering mode) {
    state.aniso = mode;
}
int Quality::MaxAnisotropy() {
    return state.maxAniso;
}
void Quality::SetMaxAnisotropy(int level) {
    state.maxAniso = std::clamp(level, 1, 16);
}
float Quality::SmallObjectPixels() {
    return state.smallObjectPixels;
}
void Quality::SetSmallObjectPixels(float pixels) {
    // With 0 as the first argument, a NaN also ends up as 0, since the comparison fails and
    // std::max returns its first argument.
    state.smallObjectPixels = std::max(0.0f, pixels);
}
float Quality::CoarsePixels() {
    return state.coarsePixels;
}
void Quality::SetCoarsePixels(float pixels) {
    state.coarsePixels = pixels > 0.0f ? pixels : 0.0f;
}
float Quality::RenderScale() {
    return state.renderScale;
}
void Quality::SetRenderScale(float scale) {
    // Written so that a NaN fails the test and takes the lowest scale, 0.25.
    state.renderScale = scale >= 0.25f ? std::min(scale, 1.0f) : 0.25f;
    // The governor takes the render scale as its upper end, so it is told of the new one while its
    // budget and lowest scale stay.
    state.governor.Configure(state.governor.BudgetMs(), state.governor.Lowest(), state.renderScale);
}
float Quality::FrameBudget() {
    return state.governor.BudgetMs();
}
void Quality::SetFrameBudget(float milliseconds, float lowestScale) {
    // A fresh governor drops the state gathered under the previous budget, including the count
    // ScaleChanges returns.
    state.governor = ScaleGovernor{};
    state.governor.Configure(milliseconds, std::max(lowestScale, 0.25f), state.renderScale);
}
float Quality::DrawnScale() {
    return state.governor.Scale();
}
void Quality::FrameDrawn(float milliseconds) {
    state.governor.Frame(milliseconds);
}
int Quality::ScaleChanges() {
    return state.governor.Changes();
}
bool Quality::StaticShadowCache() {
    return state.staticShadowCache;
}
void Quality::SetStaticShadowCache(bool on) {
    state.staticShadowCache = on;
}
int Quality::FlushTriangles() {
    return state.flushTriangles;
}
void Quality::SetFlushTriangles(int triangles) {
    // The renderer converts this to size_t, where a negative number would become a huge threshold
    // instead of "never".
    state.flushTriangles = std::max(0, triangles);
}
bool Quality::LighterPlatform() {
    return App::IsMobile() || Graphics::IsSoftwareRenderer();
}
ShadowQuality Quality::Shadows() {
    // Relies on the enumerators running from least to most: asking for All under a HardOnly limit
    // gives HardOnly.
    return std::min(state.shadows, state.maxShadows);
}
ShadowQuality Quality::MaxShadows() {
    return state.maxShadows;
}
void Quality::SetMaxShadows(ShadowQuality quality) {
    state.maxShadows = quality;
}
void Quality::SetShadows(ShadowQuality quality) {
    state.shadows = quality;
}
int Quality::ShadowResolution() {
    return state.shadowResolution;
}
void Quality::SetShadowResolution(int texels) {
    // Doubles from 256 while the result still fits the request: 3000 gives 2048, 100 stays at 256
    // and 20000 stops at 8192.
    int r = 256;
    while (r * 2 <= texels && r < 8192) r *= 2;
    state.shadowResolution = r;
}
float Quality::ShadowDistance() {
    return state.shadowDistance;
}
void Quality::SetShadowDistance(float metres) {
    // At 0 the renderer skips the shadow map altogether.
    state.shadowDistance = std::max(0.0f, metres);
}
int Quality::ShadowCascades() {
    return state.cascades;
}
void Quality::SetShadowCascades(int cascades) {
    // Three cascades become 2, as the renderer has splits for 1, 2 and 4 only.
    state.cascades = cascades >= 4 ? 4 : cascades >= 2 ? 2 : 1;
}
// Besides being readable, this text is hashed into the key of held camera pictures, so a setting
// that changes the wording makes those cameras draw anew.
std::string Quality::Describe() {
    const char* aniso = state.aniso == AnisotropicFiltering::Disable  ? "off"
                        : state.aniso == AnisotropicFiltering::Enable ? "on"
                                                                      : "forced";
    const ShadowQuality drawn = Shadows();
    const char* shadows = drawn == ShadowQuality::Disable    ? "off"
                          : drawn == ShadowQuality::HardOnly ? "hard"
                                                             : "all";
    const int samples = Samples();
    // Optional clauses appear only while their setting has an effect. With 8 samples asked and a
    // limit of 4 it reads "4x (8x asked)". Metres are cut to whole numbers, while the budget is
    // rounded, 16.7 giving 17.
    return "anti-aliasing " + (samples > 0 ? std::to_string(samples) + "x" : std::string("off")) +
           (samples < state.aa ? " (" + std::to_string(state.aa) + "x asked)" : std::string()) + ", shadows " +
           shadows + ", " + std::to_string(state.cascades) + (state.cascades == 1 ? " cascade, " : " cascades, ") +
           std::to_string(static_cast<int>(state.shadowDistance)) + " m, " + std::to_string(state.shadowResolution) +
           " texels, anisotropy " + aniso + " up to " + std::to_string(state.maxAniso) + "x" +
           (state.coarsePixels > 0.0f ? ", coarse copies under " + Pixels(state.coarsePixels) + " px" : std::string()) +
           (state.renderScale < 1.0f ? ", scene drawn at " + Pixels(state.renderScale) + " scale" : std::string()) +
           (state.governor.BudgetMs() > 0.0f ? ", down to " + Pixels(state.governor.Lowest()) + " over " +
                                                  std::to_string(std::lround(state.governor.BudgetMs())) +
                                                  " ms frames"
                                            : std::string()) +
           (state.flushTriangles > 0 ? ", flushed every " + std::to_string(state.flushTriangles) + " triangles"
                                     : std::string());
}
void Quality::Reset() {
    // Replaces the governor too, so the frame budget and its history go with the settings.
    state = State{};
}

}  // namespace engine
