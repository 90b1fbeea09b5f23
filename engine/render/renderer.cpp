/*
 * Keeps a renderer's material slots and finds the box around what it draws. Slots hold non-owning
 * references, so a destroyed material reads as null while its slot stays. The box comes from
 * DrawnMesh, which mesh renderers answer from a sibling component.
 */
#include "engine/render/renderer.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/text_mesh.h"

namespace engine {

Material* Renderer::SharedMaterial() const {
    return materials_.empty() ? nullptr : materials_[0].Get();
}

void Renderer::SetSharedMaterial(Material* material) {
    // Only slot 0 changes; further slots keep their materials, and an empty list grows to one.
    if (materials_.empty())
        materials_.emplace_back(material);
    else
        materials_[0] = material;
}

std::vector<Material*> Renderer::SharedMaterials() const {
    std::vector<Material*> out;
    for (const auto& m : materials_) out.push_back(m.Get());
    return out;
}

void Renderer::SetSharedMaterials(const std::vector<Material*>& materials) {
    materials_.clear();
    for (Material* m : materials) materials_.emplace_back(m);
}

Bounds Renderer::WorldBounds() const {
    Mesh* mesh = DrawnMesh();
    // Without geometry the box has no size and sits at the object's position.
    if (!mesh) return Bounds{Object().Position(), Vector3::Zero()};
    return Object().LocalToWorldMatrix().MultiplyBounds(mesh->GetBounds());
}

Mesh* MeshRenderer::DrawnMesh() const {
    // A MeshFilter wins over a TextMesh, even when its own mesh is null.
    if (auto* f = Object().GetComponent<MeshFilter>()) return f->SharedMesh();
    if (auto* t = Object().GetComponent<TextMesh>()) return t->GeneratedMesh();
    return nullptr;
}

}  // namespace engine
