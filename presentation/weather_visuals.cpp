/*
 * Draws rain around each player camera and tints the scene to match it. Each late update binds to
 * the current road surface, passes it the wetness, sets the cloudiness of sun, fog and ambient
 * light, and then, if it rains, refills and draws one pair of meshes per active player camera.
 * Drops and splashes keep no state of their own: hashes and the race time give their places, so
 * they hold still when that time does. The scene's original lighting is recorded on binding and
 * put back on unbinding, which is why binding comes before any atmosphere write.
 */
#include "presentation/weather_visuals.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/math/matrix4x4.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_settings.h"
#include "engine/render/shader.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Color;
using engine::Color32;
using engine::Vector3;

namespace {

constexpr float Deg2Rad = 3.14159265358979f / 180.0f;
// Marks "nothing written yet": it compares unequal to every cloud value, so the next write goes
// through.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

Color Toward(Color from, Color to, float t) {
    return Color(from.r + t * (to.r - from.r), from.g + t * (to.g - from.g), from.b + t * (to.b - from.b),
                 from.a + t * (to.a - from.a));
}

std::uint8_t Alpha(float peak, float amount) {
    return static_cast<std::uint8_t>(std::trunc(peak * Clamp01(amount)));
}

}  // namespace

// Rain meshes.

WeatherVisuals::RainMesh::RainMesh() = default;
// Defined here because the header only forward declares the mesh type, and deleting through
// unique_ptr needs it complete.
WeatherVisuals::RainMesh::~RainMesh() = default;
WeatherVisuals::RainMesh::RainMesh(RainMesh&&) noexcept = default;
WeatherVisuals::RainMesh& WeatherVisuals::RainMesh::operator=(RainMesh&&) noexcept = default;

// Builds the parts that stay fixed: four corners per quad, their texture coordinates and two
// triangles sharing a diagonal. Positions and colours are only sized here, and Fill overwrites
// them in place. A negative count gives an empty mesh.
std::unique_ptr<engine::Mesh> WeatherVisuals::RainMesh::Allocate(const char* name, int quads,
                                                                 std::vector<Vector3>& positions,
                                                                 std::vector<Color32>& colours) {
    const int n = std::max(quads, 0);
    positions.assign(static_cast<size_t>(n) * 4, Vector3::Zero());
    colours.assign(static_cast<size_t>(n) * 4, Color32(0, 0, 0, 0));
    std::vector<engine::Vector2> uvs;
    std::vector<std::uint32_t> triangles;
    uvs.reserve(positions.size());
    triangles.reserve(static_cast<size_t>(n) * 6);
    for (int q = 0; q < n; ++q) {
        uvs.insert(uvs.end(), {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
        const auto b = static_cast<std::uint32_t>(q * 4);
        triangles.insert(triangles.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    auto mesh = std::make_unique<engine::Mesh>(name);
    mesh->MarkDynamic();
    mesh->SetVertices(positions);
    mesh->SetUvs(uvs);
    mesh->SetTriangles(triangles, 0, false);
    return mesh;
}

void WeatherVisuals::RainMesh::Ensure(int drops, int splashes) {
    if (!Rain || rainCount != drops) {
        Rain.reset();
        Rain = Allocate("3D falling rain", drops, rainVertices, rainColours);
        rainCount = drops;
    }
    if (!Splashes || splashCount != splashes) {
        Splashes.reset();
        // Each splash is a ring of eight quads, hence 32 vertices for each one in Fill.
        Splashes = Allocate("Rain hits actual asphalt", splashes * 8, splashVertices, splashColours);
        splashCount = splashes;
    }
}

void WeatherVisuals::RainMesh::Fill(const View& camera, const Circuit& circuit, float carDistance, float raceTime,
                                    bool heavy, int drops, int splashes) {
    Ensure(drops, splashes);
    const Vector3 c = camera.position;
    // The view direction is flattened so that looking up or down does not move the rain volume.
    const Vector3 f = Vector3(camera.forward.x, 0.0f, camera.forward.z).Normalized();
    // World size of one pixel at distance 1. With a 60 degree view and 1080 pixels it is about
    // 0.00107. The floor of 240 keeps a tiny or zero height from blowing the streaks up or
    // dividing by zero.
    const float pixel = 2.0f * std::tan(camera.fieldOfView * 0.5f * Deg2Rad) /
                        static_cast<float>(std::max(camera.pixelHeight, 240));
    const Vector3 anchor = c + f * 22.0f;
    const Vector3 fall(FallDirectionX, FallDirectionY, FallDirectionZ);
    const float length = heavy ? 1.1f : 0.66f;
    const float widthPixels = heavy ? 0.65f : 0.45f;
    const float peak = heavy ? 158.0f : 112.0f;
    for (int i = 0; i < drops; ++i) {
        const Vector3 p = RainPosition(i, heavy, anchor, raceTime);
        const Vector3 v = c - p;
        const float dist = v.Magnitude();
        // Perpendicular to both the fall and the line to the camera, so the flat streak turns its
        // face to the viewer.
        const Vector3 side = Vector3::Cross(fall, v).Normalized();
        // Scaling with distance holds the width on screen steady until the clamp takes over. This
        // is half the streak's width, as it is applied to both sides: 0.65 pixels at distance 20
        // gives about 0.014.
        const float w = std::clamp(widthPixels * pixel * dist, 0.009f, 0.065f);
        const Vector3 tip = p + fall * length;
        Vector3* q = &rainVertices[static_cast<size_t>(i) * 4];
        q[0] = p - side * w;
        q[1] = p + side * w;
        q[2] = tip + side * w;
        q[3] = tip - side * w;
        // Streaks fade in with distance, invisible up to 1.2 from the camera and at full strength
        // from about 4, so none flashes across the view.
        const Color32 colour(201, 224, 241, Alpha(peak, (dist - 1.2f) / 2.8f));
        std::fill_n(&rainColours[static_cast<size_t>(i) * 4], 4, colour);
    }
    Rain->SetVertices(rainVertices);
    Rain->SetColors32(rainColours);
    // The vertices have moved, so the bounds must follow or culling would use the old ones.
    Rain->RecalculateBounds();

    const float phase = heavy ? 2.2f : 1.6f;
    const float growth = heavy ? 0.315f : 0.205f;
    const float ringPeak = heavy ? 111.0f : 72.0f;
    const float lap = circuit.Length();
    const float across = circuit.HalfWidth() - 0.7f;
    for (int j = 0; j < splashes; ++j) {
        // The fraction of a repeating cycle, offset by a hash so that the rings do not all start
        // together. In heavy rain a ring lives 1 / 2.2, or about 0.45 seconds.
        float age = phase * raceTime + Hash(j + 1201);
        age = Clamp01(age - std::floor(age));
        // Spreads the rings from 12 behind the given lap distance to 66 ahead of it.
        const float s = Hash(j + 2109) * 78.0f + carDistance - 12.0f;
        const float lateral = (2.0f * Hash(j + 7103) - 1.0f) * across;
        const Vector3 centre = circuit.Point(s, lateral) + Vector3(0.0f, 0.105f, 0.0f);
        // Brings the distance onto the lap before it becomes an index: on a lap of 1000, -5
        // becomes 995. A lap of zero length skips the division.
        const float onLap = lap > 0.0f ? s - std::floor(s / lap) * lap : 0.0f;
        const Vector3 right = circuit.Rights()[circuit.Wrap(static_cast<int>(std::trunc(onLap / circuit.Step())))];
        const Vector3 forward = circuit.Direction(s);
        // The ring grows with age at a constant band width of 0.027; in heavy rain its outer
        // radius goes from 0.035 to 0.35.
        const float outer = growth * age + 0.035f;
        const float inner = std::max(outer - 0.027f, 0.005f);
        Vector3* q = &splashVertices[static_cast<size_t>(j) * 32];
        // Each quad spans 45 degrees between the inner and outer radius, along the road's own
        // right and forward directions, so the ring lies flat on the road.
        for (int n = 0; n < 8; ++n) {
            const float a0 = 45.0f * n * Deg2Rad, a1 = 45.0f * (n + 1) * Deg2Rad;
            const Vector3 d0 = right * std::cos(a0) + forward * std::sin(a0);
            const Vector3 d1 = right * std::cos(a1) + forward * std::sin(a1);
            q[n * 4 + 0] = centre + d0 * inner;
            q[n * 4 + 1] = centre + d0 * outer;
            q[n * 4 + 2] = centre + d1 * outer;
            q[n * 4 + 3] = centre + d1 * inner;
        }
        // The ring has faded to nothing by the end of its cycle, which hides its jump back to the
        // smallest size.
        const Color32 colour(173, 208, 230, Alpha(ringPeak, 1.0f - age));
        std::fill_n(&splashColours[static_cast<size_t>(j) * 32], 32, colour);
    }
    Splashes->SetVertices(splashVertices);
    Splashes->SetColors32(splashColours);
    Splashes->RecalculateBounds();
}

void WeatherVisuals::RainMesh::Dispose() {
    Rain.reset();
    Splashes.reset();
    rainCount = splashCount = -1;
}

// The component.

WeatherVisuals::WeatherVisuals() : lastWrittenCloud(NaN) {
    SetExecutionPriority(1200);
}

WeatherVisuals::~WeatherVisuals() {
    // OnDestroy sets the pointer to null after deleting, so the material is not freed twice when
    // both run.
    delete water;
}

// Calling it again reuses the component and only swaps the session. The session is kept as a plain
// pointer, so it must outlive its use here.
WeatherVisuals* WeatherVisuals::Attach(const WeatherView& session, engine::SceneObject& object) {
    WeatherVisuals* visuals = object.GetComponent<WeatherVisuals>();
    if (visuals == nullptr) visuals = object.AddComponent<WeatherVisuals>();
    visuals->game = &session;
    return visuals;
}

// A repeatable scramble of an integer into [0, 1). Unsigned arithmetic makes the overflow well
// defined, and both parts of the last xor fit in 24 bits, so the division can't reach 1.
float WeatherVisuals::Hash(int n) {
    std::uint32_t x = static_cast<std::uint32_t>(n);
    x = x ^ (x >> 16) ^ 61u;
    x = x + (x << 3);
    x = x ^ (x >> 4);
    x = x * 668265261u;
    return static_cast<float>((x & 0xFFFFFFu) ^ (x >> 15)) / 16777216.0f;
}

// Snapping the anchor to a 12 by 8 by 12 grid keeps drops fixed in the world while the camera
// moves within a cell; on crossing into the next one the whole box shifts. The box is 84 wide and
// deep and 36 high, starting 8 below the snapped height.
Vector3 WeatherVisuals::RainPosition(int drop, bool heavy, const Vector3& anchor, float time) {
    const float x = std::floor(anchor.x / 12.0f) * 12.0f + Hash(3 * drop + 17) * 84.0f - 42.0f;
    const float z = std::floor(anchor.z / 12.0f) * 12.0f + Hash(3 * drop + 43) * 84.0f - 42.0f;
    float h = Hash(3 * drop + 91) * 36.0f - (heavy ? 21.0f : 15.0f) * time;
    // Wraps the fall into the box, also for negative heights: a heavy drop starting at 18 is at -3
    // after one second and re-enters at 33. The clamp catches rounding at the ends.
    h = std::clamp(h - std::floor(h / 36.0f) * 36.0f, 0.0f, 36.0f);
    const float y = std::floor(anchor.y / 8.0f) * 8.0f + h - 8.0f;
    return {x, y, z};
}

int WeatherVisuals::DropBudget(bool heavy, bool constrained) {
    return heavy ? (constrained ? 300 : 460) : (constrained ? 100 : 160);
}

int WeatherVisuals::SplashBudget(bool heavy, bool constrained) {
    return heavy ? (constrained ? 30 : 46) : (constrained ? 12 : 18);
}

bool WeatherVisuals::Constrained() const {
    return ReviewConstrainedBudget || engine::App::IsMobile() ||
           engine::App::Platform() == engine::RuntimePlatform::WebGL;
}

WeatherVisuals::View WeatherVisuals::ViewOf(const engine::Camera& camera) {
    View view;
    view.position = camera.Object().Position();
    view.forward = camera.Object().Forward();
    view.fieldOfView = camera.FieldOfView();
    view.pixelHeight = camera.PixelHeight();
    return view;
}

float WeatherVisuals::SurfaceWetness() const {
    const WeatherRoadSurface* bound = surface.Get();
    return bound ? bound->AppliedWetness : 0.0f;
}

void WeatherVisuals::RenderWeather() {
    if (game == nullptr) return;
    BindSurface();
    const RaceState state = game->State();
    const bool notRacing = state == RaceState::Menu || state == RaceState::Countdown;
    // The surface and the atmosphere are updated before the early return below, so a menu, a
    // countdown or the end of the rain also puts the dry look back.
    if (WeatherRoadSurface* bound = surface.Get()) bound->Apply(notRacing ? 0.0f : game->Wetness());
    const bool dry = notRacing || !game->Raining();
    const bool heavy = game->HeavyRain();
    ApplyAtmosphere(dry ? 0.0f : (heavy ? 0.75f : 0.35f));
    // Cleared before any return, so the counts read zero in a frame without rain.
    LastDropCount = LastSplashCount = LastCameraCount = 0;
    VisualTime = game->RaceTime();
    const Circuit* circuit = game->LoadedCircuit();
    if (dry || circuit == nullptr) return;
    if (water == nullptr) {
        engine::Shader* shader = engine::Shader::Find("WeatherWater");
        if (shader == nullptr) {
            engine::Log::Error("Missing WeatherWater shader");
            return;
        }
        // Made on the first frame that needs it, then shared by both volumes until OnDestroy.
        water = new engine::Material(shader);
        water->SetName("Runtime rain and road splashes");
        water->SetMainColor(Color::White());
    }
    const bool constrained = Constrained();
    const int drops = DropBudget(heavy, constrained);
    const int splashes = SplashBudget(heavy, constrained);
    for (int i = 0; i < 2; ++i) {
        engine::Camera* camera = game->PlayerCamera(i);
        if (camera == nullptr || !camera->IsActiveAndEnabled() || i >= game->PlayerCount()) continue;
        const View view = ViewOf(*camera);
        float d = 0.0f;
        // Without a car in the slot, the splashes are centred on the camera's own place along the
        // circuit.
        if (!game->CarDistance(i, d)) d = circuit->Project(view.position, -1).distance;
        RainMesh& volume = volumes[i];
        volume.Fill(view, *circuit, d, game->RaceTime(), heavy, drops, splashes);
        // The vertices are already in world space, hence the identity matrix. Passing the camera
        // keeps one player's rain out of the other's view.
        engine::Graphics::DrawMesh(volume.Rain.get(), engine::Matrix4x4::Identity(), water, 0, camera);
        engine::Graphics::DrawMesh(volume.Splashes.get(), engine::Matrix4x4::Identity(), water, 0, camera);
        LastDropCount += drops;
        LastSplashCount += splashes;
        LastCameraCount += 1;
    }
}

void WeatherVisuals::BindSurface() {
    WeatherRoadSurface* current = WeatherRoadSurface::Current;
    if (current == surface.Get()) return;
    if (WeatherRoadSurface* old = surface.Get()) old->Apply(0.0f);
    // Passing false puts back only the sun; fog and ambient light stay as they stand and are read
    // below as the new baseline.
    RestoreAtmosphere(false);
    surface = current;
    if (current == nullptr) return;
    engine::Light* light = engine::RenderSettings::Sun();
    sun = light;
    sunIntensity = light ? light->Intensity() : 0.0f;
    fogDensity = engine::RenderSettings::FogDensity();
    fogColor = engine::RenderSettings::FogColor();
    ambientSky = engine::RenderSettings::AmbientSkyColor();
    ambientEquator = engine::RenderSettings::AmbientEquatorColor();
    atmosphereBound = true;
    lastWrittenCloud = NaN;
}

// Blends from the recorded values, not the current ones, so repeated changes don't add up and
// cloud 0 gives the originals back. At 0.75 the sun keeps 0.715 of its intensity, the sky moves
// 0.4125 of the way and the equator 0.3.
void WeatherVisuals::ApplyAtmosphere(float cloud) {
    if (!atmosphereBound || cloud == lastWrittenCloud) return;
    lastWrittenCloud = cloud;
    ++AtmosphereWriteBatches;
    const float c = Clamp01(cloud);
    if (engine::Light* light = sun.Get()) light->SetIntensity(sunIntensity * (1.0f - 0.38f * c));
    // The max means rain can thicken the fog but never thin a denser one.
    engine::RenderSettings::SetFogDensity(fogDensity + c * (std::max(fogDensity, 0.0014f) - fogDensity));
    engine::RenderSettings::SetFogColor(Toward(fogColor, Color(0.53f, 0.59f, 0.64f, 1.0f), c));
    engine::RenderSettings::SetAmbientSkyColor(Toward(ambientSky, Color(0.46f, 0.51f, 0.57f, 1.0f), Clamp01(0.55f * cloud)));
    engine::RenderSettings::SetAmbientEquatorColor(
        Toward(ambientEquator, Color(0.38f, 0.42f, 0.46f, 1.0f), Clamp01(0.4f * cloud)));
}

// The sun is reached through a handle that reads null once the light is gone, so it can be
// restored in either case. Fog and ambient light are global, so the caller must say whether they
// still belong to the recorded scene.
void WeatherVisuals::RestoreAtmosphere(bool restoreScene) {
    if (atmosphereBound) {
        if (engine::Light* light = sun.Get()) light->SetIntensity(sunIntensity);
        if (restoreScene) {
            engine::RenderSettings::SetFogDensity(fogDensity);
            engine::RenderSettings::SetFogColor(fogColor);
            engine::RenderSettings::SetAmbientSkyColor(ambientSky);
            engine::RenderSettings::SetAmbientEquatorColor(ambientEquator);
        }
    }
    atmosphereBound = false;
    sun.Clear();
    lastWrittenCloud = NaN;
}

void WeatherVisuals::Unbind() {
    WeatherRoadSurface* bound = surface.Get();
    // Must be worked out before the restore, which clears the sun handle it compares.
    const bool sameScene = bound != nullptr && bound == WeatherRoadSurface::Current &&
                           sun.Get() == engine::RenderSettings::Sun();
    RestoreAtmosphere(sameScene);
    if (bound) bound->Apply(0.0f);
    surface.Clear();
}

void WeatherVisuals::OnDisable() {
    // With the surface handle cleared, the next rendered frame binds again and records a fresh
    // baseline. A second call, from OnDestroy, finds nothing left to restore.
    Unbind();
}

void WeatherVisuals::OnDestroy() {
    Unbind();
    for (RainMesh& volume : volumes) volume.Dispose();
    delete water;
    water = nullptr;
}

}  // namespace KagiroRacing
