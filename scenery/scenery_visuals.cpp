/*
 * Tracks and frees the engine resources used under a scenery root. Adopt gathers pointers from the
 * live hierarchy, and Free deletes them and empties the lists. That makes a second Free harmless,
 * which matters because both OnDestroy and the destructor call it.
 */
#include "scenery/scenery_visuals.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/render/text_mesh.h"
#include "engine/render/texture.h"

namespace KagiroRacing {

namespace {

// A mesh or material shared by several renderers must be listed once, or Free would delete it
// twice.
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
    if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

SceneryResources::~SceneryResources() {
    Free();
}

void SceneryResources::Adopt() {
    for (auto* filter : Object().GetComponentsInChildren<engine::MeshFilter>(true)) AddOnce(meshes, filter->SharedMesh());
    for (auto* renderer : Object().GetComponentsInChildren<engine::MeshRenderer>(true)) {
        if (renderer->Object().GetComponent<engine::TextMesh>() != nullptr) continue;
        for (engine::Material* material : renderer->SharedMaterials()) {
            AddOnce(materials, material);
            engine::Texture* texture = material != nullptr ? material->MainTexture() : nullptr;
            // This tests for a prefix; textures with other names are not owned here and stay
            // alive.
            if (texture != nullptr && texture->Name().rfind("Authored ", 0) == 0) AddOnce(textures, texture);
        }
    }
}

void SceneryResources::Free() {
    for (engine::Mesh* mesh : meshes) delete mesh;
    for (engine::Material* material : materials) delete material;
    for (engine::Texture* texture : textures) delete texture;
    meshes.clear();
    materials.clear();
    textures.clear();
    if (sky != nullptr) {
        // The scene's skybox is cleared only if it is still this one, so a newer skybox stays in
        // place.
        if (engine::RenderSettings::Skybox() == sky) engine::RenderSettings::SetSkybox(nullptr);
        delete sky;
        sky = nullptr;
    }
}

}  // namespace KagiroRacing
