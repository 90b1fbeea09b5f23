#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/math/vector3.h"
#include "engine/render/resource_ref.h"
#include "presentation/scene_handle.h"
#include "race/damage_grade.h"

namespace engine {
class Material;
class Mesh;
class MeshFilter;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

class CrushState;

// Visible body damage of one car model: deformable copies of the body pieces pushed in by the crush
// depths with a crumpling ripple, or a graded dent toward the hit side with scratch marks.
class BodyDamageVisuals {
public:
    // One deformable body piece.
    struct Part {
        SceneHandle<engine::MeshFilter> filter;
        engine::ResourceRef<engine::Mesh> source;
        std::unique_ptr<engine::Mesh> copy;
        std::vector<engine::Vector3> original;
        std::vector<engine::Vector3> vertices;
    };

    explicit BodyDamageVisuals(engine::SceneObject* root);
    ~BodyDamageVisuals();
    BodyDamageVisuals(const BodyDamageVisuals&) = delete;
    BodyDamageVisuals& operator=(const BodyDamageVisuals&) = delete;

    // Shows the crush depths; nothing below 2 mm.
    void ShowCrush(const CrushState& crush);
    // A graded dent and the scratches toward the contact's side.
    void Show(DamageGrade grade, const engine::Vector3& direction);
    // The source meshes back, the scratches hidden.
    void Reset();
    // Reset, then frees the copies, the scratch meshes, the marks and their material.
    void Dispose();

    int DeformedParts() const { return active ? static_cast<int>(parts.size()) : 0; }
    const std::vector<Part>& Parts() const { return parts; }
    engine::SceneObject* Marks() const { return marks.Get(); }
    engine::SceneObject* Scratch(int k) const { return scratches[k].Get(); }

    // Where a body vertex (car coordinates) goes under a crush, and under a graded dent.
    static engine::Vector3 Crushed(const engine::Vector3& o, const CrushState& crush);
    static engine::Vector3 Dented(const engine::Vector3& o, float depth, float sx, float sz);

    // Destroys a scene object at the end of the frame; nothing for none.
    static void Remove(engine::SceneObject* object);

private:
    void Upload(Part& part);

    std::vector<Part> parts;
    SceneHandle<engine::SceneObject> marks;
    std::array<SceneHandle<engine::SceneObject>, 9> scratches;
    std::array<engine::Mesh*, 9> scratchMeshes{};
    engine::Material* scuff = nullptr;
    bool active = false;
    DamageGrade shown = DamageGrade::None;
    engine::Vector3 shownContact;
};

}  // namespace KagiroRacing
