#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/render/mesh.h"
#include "scenery/cockpit_geometry.h"

namespace engine {
class Camera;
class Material;
class SceneObject;
class TextMesh;
}  // namespace engine

namespace KagiroRacing {

class CarPresenter;
class RaceCar;

// The car models, assembled from the car mesh asset: a root named after the team, one child per part
// ("Body", "HaloPillar", "WheelFL" ...) and under each part one object per material, sharing the
// process-wide meshes and owning their materials in the car's livery.
class FormulaModel {
public:
    static inline const std::array<std::string_view, 4> WheelNames = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    static constexpr int CockpitLayerBase = 8;

    // The asset's meshes by name, in file order; filled by the first successful load and kept for the
    // rest of the run. Wheel meshes are shifted so that their hub is their origin.
    static inline std::vector<std::pair<std::string, std::unique_ptr<engine::Mesh>>> meshes;

    // Hub of wheel i (0 front left, 1 front right, 2 rear left, 3 rear right) in car coordinates.
    static engine::Vector3 WheelCenter(int i);
    // The number on the nose for a team name.
    static std::string_view DriverNumber(std::string_view team);

    // Reads a whole asset; when it reads whole and nothing is cached yet, its meshes become the cache.
    // A faulty asset leaves the cache as it was. Returns the fault, empty when the asset read whole.
    static std::string Load(std::span<const std::uint8_t> bytes);

    // A new model under parent (local identity): loads "formula_mesh_preview" (detailed look) or
    // "formula_mesh" on first use. Without a readable asset the model holds only its labels.
    static engine::SceneObject* Create(std::string_view team, engine::Color color, engine::Color accent,
                                       engine::SceneObject& parent);

    // Puts the halo pillar, number, helmet and mirrors of a player's own car on layer 8 + player.
    static void SetCockpitLayer(engine::SceneObject& root, int player);

    // The direct child of object named name, or null.
    static engine::SceneObject* Child(const engine::SceneObject& object, std::string_view name);
};

// A closed drum inside every wheel part of a model, so that no one sees through the wheel.
class SolidWheelCore {
public:
    static constexpr int Segments = 64;
    static constexpr float Radius = 0.255f;
    static constexpr float FrontHalfWidth = 0.1302f;
    static constexpr float RearHalfWidth = 0.168f;

    static void Install(engine::SceneObject& car);
};

// Releases a wheel core's mesh and material with its object.
class WheelCoreResources : public engine::Component {
public:
    engine::Mesh* mesh = nullptr;
    engine::Material* material = nullptr;
    void OnDestroy() override;
};

// The procedural cockpit of the detailed look on a car model root: monocoque, seat, continuous halo,
// mirrors, a live steering wheel with its displays, gloves and forearm sleeves. Its late pass (priority
// 450) switches it by camera distance, turns the wheel with the drawn steering and refreshes the displays.
class RealismCarDetail : public engine::Component {
public:
    static constexpr int Priority = 450;

    static RealismCarDetail* Build(engine::SceneObject& root, engine::Color color, engine::Color accent);
    // Poses the wheel and the arms from the drawn steering when the car is known.
    void ApplySteeringPose();
    void LateUpdate() override;
    void OnDestroy() override;

    // Set by the grid builder: the car, what is drawn of it and the player cameras (none on the ghost).
    const RaceCar* car = nullptr;
    const CarPresenter* presenter = nullptr;
    const std::array<engine::Camera*, 2>* cameras = nullptr;

    engine::SceneObject* wheel = nullptr;
    std::unique_ptr<CockpitArmRig> arms;
    engine::TextMesh* speedText = nullptr;
    engine::TextMesh* gearText = nullptr;
    int speedShown = -1;
    int gearShown = -1;
    double nextDisplay = 0.0;
    bool wheelVisible = true;
    // The cockpit's meshes and surfaces, released with the model.
    std::vector<engine::Mesh*> ownedMeshes;
    std::vector<engine::Material*> ownedMaterials;
};

// Releases the materials of one car model with its root.
class FormulaModelResources : public engine::Component {
public:
    std::vector<engine::Material*> materials;
    void OnDestroy() override;
};

}  // namespace KagiroRacing
