#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "scenery/mesh_batch.h"

namespace engine {
class Material;
class Mesh;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

// Shapes of the procedural cockpit, in car-model metres.
struct CockpitShapes {
    // n + 1 points of the quadratic Bezier a, b, c.
    static std::vector<engine::Vector3> Curve(engine::Vector3 a, engine::Vector3 b, engine::Vector3 c, int n);
    // A tube of quads along path with smooth normals (nothing for fewer than two points).
    static void Tube(MeshBatch& batch, const std::vector<engine::Vector3>& path, float radius, int sides);
};

// The live displays of the steering wheel and the cockpit's distance switch.
struct CockpitDisplay {
    // km/h shown for a ground speed in m/s: rounded half to even, limited to 0..500.
    static int Speed(float groundSpeed);
    static int Gear(int gear);
    // "000".."500" and "R", "1".."8".
    static const std::array<std::string, 501>& Speeds();
    static const std::array<std::string, 9>& Gears();
    // Shown within 35 m of a camera, hidden beyond 45 m, unchanged in between.
    static bool Visible(bool wasVisible, float squaredDistance);
};

// A vertex list with its triangles, for meshes built outside a batch.
struct TubeMesh {
    std::vector<engine::Vector3> vertices;
    std::vector<engine::Vector3> normals;
    std::vector<engine::Vector2> uvs;
    std::vector<std::uint32_t> triangles;
};

// The see-through central halo support of the own cockpit view (detailed look only).
class CockpitHaloShape {
public:
    static constexpr int Rings = 49;
    static constexpr int Around = 33;
    static float Radius(float t);
    // 49 rings of 33 vertices along the pillar's curve; face normals summed per vertex, seams averaged.
    static TubeMesh Build();
};

// The driver's two forearm sleeves from fixed elbows to the hands on the live steering wheel, all in the
// body part's space; they are rebuilt only when the steering input changes.
class CockpitArmRig {
public:
    static constexpr float MaxWheelDegrees = 28.0f;
    static constexpr int Rings = 15;
    static constexpr int Sides = 16;
    static constexpr int VertexCount = Rings * (Sides + 1);

    // Headless: the wheel stands at wheelPosition in body space.
    explicit CockpitArmRig(engine::Vector3 wheelPosition);
    // On a model: sleeve meshes and objects under "Connected driver forearms" (child of body), drawn with
    // fabric; the wheel object is turned by Pose.
    CockpitArmRig(engine::SceneObject& body, engine::SceneObject& wheel, engine::Material* fabric);
    CockpitArmRig(const CockpitArmRig&) = delete;
    CockpitArmRig& operator=(const CockpitArmRig&) = delete;
    ~CockpitArmRig();

    static engine::Quaternion WheelRotation(float input);
    engine::Vector3 Wrist(float side) const;
    // Turns the wheel; rebuilds the sleeves when the clamped input moved by 1e-5 or more (true then).
    bool Pose(float input);
    void SetVisible(bool visible);
    void Dispose();

    static const std::vector<engine::Vector2>& Uvs();
    static const std::vector<std::uint32_t>& Triangles();

    std::array<std::vector<engine::Vector3>, 2> vertices;
    std::array<std::vector<engine::Vector3>, 2> normals;
    float lastInput;
    engine::Vector3 wheelPosition;
    engine::Quaternion wheelRotation;
    engine::SceneObject* wheel = nullptr;
    engine::SceneObject* root = nullptr;
    std::array<engine::Mesh*, 2> meshes{};

private:
    void Upload();
    void ApplyWheel();
};

}  // namespace KagiroRacing
