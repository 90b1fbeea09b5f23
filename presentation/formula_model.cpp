#include "presentation/formula_model.h"

#include <cmath>
#include <optional>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/quaternion.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "race/race_setup.h"
#include "world/art.h"
#include "world/car_mesh_asset.h"
#include "world/realism_look.h"

namespace KagiroRacing {

using engine::Color;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr float HubHeight = 0.368f;

struct MaterialLook {
    Color color;
    float metallic;
    float smoothness;
    std::optional<std::string_view> texture;
};

MaterialLook LookOf(std::string_view material, Color color, Color accent) {
    if (material == "Rubber") return {Art::Hex("#151719"), 0.15f, 0.12f, std::nullopt};
    if (material == "Rim") return {Art::Hex("#50565A"), 0.85f, 0.6f, std::nullopt};
    if (material == "Visor") return {Art::Hex("#225466"), 0.9f, 0.95f, std::nullopt};
    if (material == "Yellow") return {Art::Hex("#E5C346"), 0.15f, 0.4f, std::nullopt};
    if (material == "Chrome") return {Art::Hex("#B4BEC4"), 0.9f, 0.8f, std::nullopt};
    if (material == "Accent") return {accent, 0.3f, 0.4f, std::nullopt};
    if (material == "Papaya") return {color, 0.4f, 0.67f, std::nullopt};
    if (material == "Carbon") return {Color(0.65f, 0.65f, 0.65f, 1.0f), 0.35f, 0.45f, "carbon"};
    return {Color::White(), 0.15f, 0.4f, std::nullopt};
}

// Part and material of a mesh name, split at "::".
std::pair<std::string, std::string> Split(const std::string& name) {
    const CarMeshRecord record{name, {}, {}};
    return {record.Part(), record.Material()};
}

int WheelIndex(std::string_view part) {
    for (int w = 0; w < 4; ++w)
        if (part == FormulaModel::WheelNames[w]) return w;
    return -1;
}

std::unique_ptr<engine::Mesh> MakeMesh(const CarMeshRecord& record) {
    const int n = record.VertexCount();
    std::vector<Vector3> positions(n), normals(n);
    std::vector<Vector2> uvs(n);
    for (int k = 0; k < n; ++k) {
        const float* v = &record.vertices[std::size_t(k) * CarMeshRecord::VertexFloats];
        positions[k] = Vector3(v[0], v[1], v[2]);
        normals[k] = Vector3(v[3], v[4], v[5]);
        uvs[k] = Vector2(v[6], v[7]);
    }
    // Wheel meshes are moved so that their part's origin is the hub.
    if (n >= 1) {
        for (int w = 0; w < 4; ++w) {
            if (record.name.rfind(std::string(FormulaModel::WheelNames[w]) + "::", 0) != 0) continue;
            const Vector3 hub = FormulaModel::WheelCenter(w);
            for (Vector3& p : positions) p = p - hub;
        }
    }
    auto mesh = std::make_unique<engine::Mesh>(record.name);
    mesh->SetVertices(positions);
    mesh->SetNormals(normals);
    mesh->SetUvs(uvs);
    std::vector<std::uint32_t> indices(record.indices.begin(), record.indices.end());
    mesh->SetTriangles(indices, 0, false);
    mesh->RecalculateBounds();
    return mesh;
}

engine::SceneObject* NewChild(engine::SceneObject& parent, std::string name) {
    engine::SceneObject* object = parent.GetScene().CreateObject(std::move(name));
    object->SetParent(&parent, false);
    object->SetLocalPosition(Vector3::Zero());
    object->SetLocalRotation(engine::Quaternion::Identity());
    object->SetLocalScale(Vector3::One());
    return object;
}

void SetLayerDeep(engine::SceneObject& object, int layer) {
    object.SetLayer(layer);
    for (engine::SceneObject* child : object.Children()) SetLayerDeep(*child, layer);
}

}  // namespace

Vector3 FormulaModel::WheelCenter(int i) {
    return Vector3(i % 2 == 0 ? -0.95f : 0.95f, HubHeight, i < 2 ? 1.48f : -1.42f);
}

std::string_view FormulaModel::DriverNumber(std::string_view team) {
    if (team == RaceSetup::Teams[0]) return "4";
    if (team == RaceSetup::Teams[1]) return "16";
    if (team == RaceSetup::Teams[2]) return "1";
    return "63";
}

std::string FormulaModel::Load(std::span<const std::uint8_t> bytes) {
    const CarMeshReadResult read = CarMeshAsset::Read(bytes);
    if (!read.Ok()) return read.error;
    if (!meshes.empty()) return {};
    for (const CarMeshRecord& record : read.meshes) meshes.emplace_back(record.name, MakeMesh(record));
    return {};
}

engine::SceneObject* FormulaModel::Create(std::string_view team, Color color, Color accent,
                                          engine::SceneObject& parent) {
    if (meshes.empty()) {
        const char* name = RealismLook::Enabled ? "formula_mesh_preview" : "formula_mesh";
        if (auto bytes = engine::Assets::Bytes(name)) {
            const std::string fault = Load(*bytes);
            if (!fault.empty()) engine::Log::Error("Car mesh asset \"" + std::string(name) + "\" refused: " + fault);
        }
    }

    engine::SceneObject* root = NewChild(parent, std::string(team) + " • Formula car");
    auto* resources = root->AddComponent<FormulaModelResources>();
    for (const auto& [name, mesh] : meshes) {
        const auto [part, material] = Split(name);
        engine::SceneObject* holder = Child(*root, part);
        if (holder == nullptr) {
            holder = NewChild(*root, part);
            if (const int w = WheelIndex(part); w >= 0) holder->SetLocalPosition(WheelCenter(w));
        }
        engine::SceneObject* object = NewChild(*holder, material);
        object->AddComponent<engine::MeshFilter>(mesh.get());
        const MaterialLook look = LookOf(material, color, accent);
        engine::Material* made = Art::Material(material, look.color, look.metallic, look.smoothness, look.texture);
        resources->materials.push_back(made);
        object->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(made);
    }

    const Vector3 wingLabel(0.0f, 1.25f, -2.61f), noseLabel(0.0f, 0.78f, 1.18f);
    Art::Label("Rear wing team", team, wingLabel, engine::Quaternion::Identity(), 0.016f, Color::White(), *root)
        ->SetLocalPosition(wingLabel);
    Art::Label("Driver number", DriverNumber(team), noseLabel, engine::Quaternion::Euler(90.0f, 180.0f, 0.0f), 0.032f,
               Color::White(), *root)
        ->SetLocalPosition(noseLabel);
    SolidWheelCore::Install(*root);
    return root;
}

void FormulaModel::SetCockpitLayer(engine::SceneObject& root, int player) {
    for (std::string_view name : {"HaloPillar", "Driver number", "Driver helmet", "Mirrors"})
        if (engine::SceneObject* part = Child(root, name)) SetLayerDeep(*part, CockpitLayerBase + player);
}

engine::SceneObject* FormulaModel::Child(const engine::SceneObject& object, std::string_view name) {
    for (engine::SceneObject* child : object.Children())
        if (!child->IsDestroying() && child->Name() == name) return child;
    return nullptr;
}

void SolidWheelCore::Install(engine::SceneObject& car) {
    constexpr float Step = 2.0f * 3.14159265358979f / Segments;
    for (int i = 0; i < 4; ++i) {
        engine::SceneObject* wheel = FormulaModel::Child(car, FormulaModel::WheelNames[i]);
        if (wheel == nullptr) continue;
        const float w = i < 2 ? FrontHalfWidth : RearHalfWidth;
        std::vector<Vector3> vertices, normals;
        std::vector<std::uint32_t> triangles;
        auto rim = [](float a) { return Vector3(0.0f, Radius * std::sin(a), Radius * std::cos(a)); };
        for (const float side : {-1.0f, 1.0f}) {
            const auto centre = static_cast<std::uint32_t>(vertices.size());
            vertices.emplace_back(side * w, 0.0f, 0.0f);
            for (int k = 0; k <= Segments; ++k) vertices.push_back(Vector3(side * w, 0.0f, 0.0f) + rim(k * Step));
            normals.insert(normals.end(), Segments + 2, Vector3(side, 0.0f, 0.0f));
            for (std::uint32_t k = 1; k <= Segments; ++k) {
                const std::uint32_t previous = centre + k, current = centre + k + 1;
                if (side < 0.0f)
                    triangles.insert(triangles.end(), {centre, previous, current});
                else
                    triangles.insert(triangles.end(), {centre, current, previous});
            }
        }
        for (int j = 0; j < Segments; ++j) {
            const float a0 = j * Step, a1 = (j + 1) * Step;
            const auto first = static_cast<std::uint32_t>(vertices.size());
            vertices.insert(vertices.end(), {Vector3(-w, 0, 0) + rim(a0), Vector3(-w, 0, 0) + rim(a1),
                                             Vector3(w, 0, 0) + rim(a1), Vector3(w, 0, 0) + rim(a0)});
            const Vector3 n0(0.0f, std::sin(a0), std::cos(a0)), n1(0.0f, std::sin(a1), std::cos(a1));
            normals.insert(normals.end(), {n0, n1, n1, n0});
            triangles.insert(triangles.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
        }
        auto* mesh = new engine::Mesh("Closed opaque wheel core");
        mesh->SetVertices(vertices);
        mesh->SetNormals(normals);
        mesh->SetTriangles(triangles, 0, false);
        mesh->RecalculateBounds();
        engine::SceneObject* drum = NewChild(*wheel, "Opaque wheel inner drum");
        drum->AddComponent<engine::MeshFilter>(mesh);
        engine::Material* material =
            Art::Material("Solid graphite wheel core", Color(0.045f, 0.05f, 0.055f, 1.0f), 0.3f, 0.19f);
        drum->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
        auto* resources = drum->AddComponent<WheelCoreResources>();
        resources->mesh = mesh;
        resources->material = material;
    }
}

void WheelCoreResources::OnDestroy() {
    delete mesh;
    delete material;
    mesh = nullptr;
    material = nullptr;
}

void FormulaModelResources::OnDestroy() {
    for (engine::Material* material : materials) delete material;
    materials.clear();
}

}  // namespace KagiroRacing
