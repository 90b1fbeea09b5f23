#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/math/color.h"
#include "engine/math/color32.h"
#include "engine/math/vector3.h"
#include "presentation/scene_handle.h"
#include "presentation/weather_road_surface.h"
#include "race/race_state.h"

namespace engine {
class Camera;
class Light;
class Material;
class Mesh;
}  // namespace engine

namespace KagiroRacing {

class Circuit;

// What the rain renderer reads of the session.
class WeatherView {
public:
    virtual ~WeatherView() = default;
    virtual RaceState State() const = 0;
    virtual bool Raining() const = 0;
    virtual bool HeavyRain() const = 0;
    // 0 dry .. 1 soaked.
    virtual float Wetness() const = 0;
    virtual float RaceTime() const = 0;
    virtual int PlayerCount() const = 0;
    // The loaded circuit; null before the first load.
    virtual const Circuit* LoadedCircuit() const = 0;
    // The camera of player slot 0 or 1; null when there is none.
    virtual engine::Camera* PlayerCamera(int slot) const = 0;
    // The lap distance of car slot, false when there is no such car.
    virtual bool CarDistance(int slot, float& distance) const = 0;
};

// Rain around the player cameras: falling streaks and splash rings on the road, rebuilt each frame from
// hashes and the race time and drawn for each camera only; the rain's atmosphere; the wet road.
class WeatherVisuals : public engine::Component {
public:
    // The camera a rain volume is filled for.
    struct View {
        engine::Vector3 position;
        engine::Vector3 forward;
        float fieldOfView = 60.0f;  // vertical, degrees
        int pixelHeight = 1080;
    };

    // The streak and splash meshes of one camera.
    class RainMesh {
    public:
        std::unique_ptr<engine::Mesh> Rain;
        std::unique_ptr<engine::Mesh> Splashes;
        std::vector<engine::Vector3> rainVertices, splashVertices;
        std::vector<engine::Color32> rainColours, splashColours;
        int rainCount = -1;
        int splashCount = -1;

        RainMesh();
        ~RainMesh();
        RainMesh(RainMesh&&) noexcept;
        RainMesh& operator=(RainMesh&&) noexcept;

        // Rebuilds a mesh only when its count changed.
        void Ensure(int drops, int splashes);
        void Fill(const View& camera, const Circuit& circuit, float carDistance, float raceTime, bool heavy,
                  int drops, int splashes);
        void Dispose();
        static std::unique_ptr<engine::Mesh> Allocate(const char* name, int quads,
                                                      std::vector<engine::Vector3>& positions,
                                                      std::vector<engine::Color32>& colours);
    };

    static constexpr float FallDirectionX = 0.14808f;
    static constexpr float FallDirectionY = -0.9872f;
    static constexpr float FallDirectionZ = 0.059232f;

    const WeatherView* game = nullptr;
    int LastDropCount = 0;
    int LastSplashCount = 0;
    int LastCameraCount = 0;
    float VisualTime = 0.0f;
    std::int64_t AtmosphereWriteBatches = 0;
    bool ReviewConstrainedBudget = false;
    std::array<RainMesh, 2> volumes;

    WeatherVisuals();
    ~WeatherVisuals() override;

    // Adds the rain renderer to the object if missing and binds it to the session.
    static WeatherVisuals* Attach(const WeatherView& session, engine::SceneObject& object);

    void LateUpdate() override { RenderWeather(); }
    void OnDisable() override;
    void OnDestroy() override;

    void RenderWeather();
    void BindSurface();
    void ApplyAtmosphere(float cloud);
    void RestoreAtmosphere(bool restoreScene);

    float SurfaceWetness() const;
    bool Constrained() const;
    const engine::Material* Water() const { return water; }

    static float Hash(int n);
    static engine::Vector3 RainPosition(int drop, bool heavy, const engine::Vector3& anchor, float time);
    static int DropBudget(bool heavy, bool constrained);
    static int SplashBudget(bool heavy, bool constrained);
    static View ViewOf(const engine::Camera& camera);

private:
    void Unbind();

    engine::Material* water = nullptr;
    SceneHandle<WeatherRoadSurface> surface;
    SceneHandle<engine::Light> sun;
    float sunIntensity = 0.0f;
    float fogDensity = 0.0f;
    engine::Color fogColor;
    engine::Color ambientSky;
    engine::Color ambientEquator;
    bool atmosphereBound = false;
    float lastWrittenCloud;
};

}  // namespace KagiroRacing
