#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "presentation/formula_model.h"

namespace KagiroRacing::Testing {

// A bare car model in its own scene: a root under a "Grid" parent, the four wheels at their hubs and,
// when asked, a "Body" whose pieces draw the given meshes.
struct CarRoot {
    engine::Scene scene;
    engine::SceneObject* grid = scene.CreateObject("Grid");
    engine::SceneObject* root = scene.CreateObject("Team • Formula car", grid);
    engine::SceneObject* body = nullptr;
    std::vector<std::unique_ptr<engine::Mesh>> meshes;

    explicit CarRoot(int wheelMask = 0b1111) {
        for (int i = 0; i < 4; ++i) {
            if ((wheelMask & (1 << i)) == 0) continue;
            engine::SceneObject* wheel = scene.CreateObject(std::string(FormulaModel::WheelNames[i]), root);
            wheel->SetLocalPosition(FormulaModel::WheelCenter(i));
        }
    }
    engine::SceneObject* Wheel(int i) const { return FormulaModel::Child(*root, FormulaModel::WheelNames[i]); }

    // A body piece drawing a mesh of the given vertices (one triangle fan).
    engine::MeshFilter* AddPiece(const std::string& name, const std::vector<engine::Vector3>& vertices) {
        if (body == nullptr) body = scene.CreateObject("Body", root);
        auto mesh = std::make_unique<engine::Mesh>(name + " mesh");
        mesh->SetVertices(vertices);
        std::vector<std::uint32_t> triangles;
        for (std::uint32_t k = 1; k + 1 < vertices.size(); ++k) triangles.insert(triangles.end(), {0, k, k + 1});
        mesh->SetTriangles(triangles, 0, true);
        engine::SceneObject* piece = scene.CreateObject(name, body);
        auto* filter = piece->AddComponent<engine::MeshFilter>(mesh.get());
        piece->AddComponent<engine::MeshRenderer>();
        meshes.push_back(std::move(mesh));
        return filter;
    }
};

}  // namespace KagiroRacing::Testing
