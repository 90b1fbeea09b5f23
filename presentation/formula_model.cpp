/*
 * Assembles race cars from a mesh asset and dresses them. Create loads the meshes on first need,
 * groups them under part objects, gives the car its own materials, and then adds labels, wheel
 * cores and, when the realistic look is on, a modelled cockpit. Meshes from the asset are shared
 * between cars, while materials and generated meshes belong to resource components that free them
 * with the car. Other code finds parts by name through Child, so part names and the order of
 * assembly matter. The cockpit component later poses the arms and refreshes its display once per
 * frame.
 */
#include "presentation/formula_model.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/text_mesh.h"
#include "engine/math/quaternion.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "presentation/car_presenter.h"
#include "race/race_car.h"
#include "race/race_setup.h"
#include "scenery/art.h"
#include "scenery/car_mesh_asset.h"
#include "scenery/cockpit_halo.h"
#include "scenery/realism_look.h"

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

// Only "Accent" and "Papaya" take the colours passed in; the other looks are fixed, and an unknown
// material name falls back to plain white.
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
    // A record with empty geometry is built just to use its own name splitting, so the naming rule
    // stays in one place.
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
        // A vertex is a run of floats: position at 0 to 2, normal at 3 to 5, texture coordinates
        // at 6 and 7. The index is widened before the multiplication so that a large mesh does not
        // overflow an int.
        const float* v = &record.vertices[std::size_t(k) * CarMeshRecord::VertexFloats];
        positions[k] = Vector3(v[0], v[1], v[2]);
        normals[k] = Vector3(v[3], v[4], v[5]);
        uvs[k] = Vector2(v[6], v[7]);
    }
    // Wheel meshes are moved so that their part's origin is the hub.
    if (n >= 1) {
        for (int w = 0; w < 4; ++w) {
            // The separator is part of the prefix, so a part whose name merely begins like a
            // wheel's is not shifted.
            if (record.name.rfind(std::string(FormulaModel::WheelNames[w]) + "::", 0) != 0) continue;
            const Vector3 hub = FormulaModel::WheelCenter(w);
            // Create places the wheel's holder at this same centre, so the two shifts cancel and
            // the mesh appears where it was modelled, but now turns about its hub. If one is
            // changed, the other must follow.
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

// A layer set on a parent does not carry over to its children here, hence the walk through the
// whole subtree.
void SetLayerDeep(engine::SceneObject& object, int layer) {
    object.SetLayer(layer);
    for (engine::SceneObject* child : object.Children()) SetLayerDeep(*child, layer);
}

}  // namespace

Vector3 FormulaModel::WheelCenter(int i) {
    // Even indices are left and odd ones right, 0 and 1 at the front and 2 and 3 at the rear.
    // Index 3 gives (0.95, 0.368, -1.42).
    return Vector3(i % 2 == 0 ? -0.95f : 0.95f, HubHeight, i < 2 ? 1.48f : -1.42f);
}

std::string_view FormulaModel::DriverNumber(std::string_view team) {
    if (team == RaceSetup::Teams[0]) return "4";
    if (team == RaceSetup::Teams[1]) return "16";
    if (team == RaceSetup::Teams[2]) return "1";
    return "63";
}

std::string FormulaModel::Load(std::span<const std::uint8_t> bytes) {
    // The bytes are parsed and checked even when meshes are already loaded, so a bad asset is
    // still reported. An empty string means success.
    const CarMeshReadResult read = CarMeshAsset::Read(bytes);
    if (!read.Ok()) return read.error;
    // Existing meshes are kept on a second load because cars already built point straight at them.
    if (!meshes.empty()) return {};
    for (const CarMeshRecord& record : read.meshes) meshes.emplace_back(record.name, MakeMesh(record));
    return {};
}

engine::SceneObject* FormulaModel::Create(std::string_view team, Color color, Color accent,
                                          engine::SceneObject& parent) {
    // With nothing loaded, the load is tried again for the next car. A refused asset is logged and
    // the car is still assembled from the pieces generated below.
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
        // A part with several materials has several meshes. The first creates the holder and the
        // later ones join it, so moving the holder moves the whole part.
        engine::SceneObject* holder = Child(*root, part);
        if (holder == nullptr) {
            holder = NewChild(*root, part);
            if (const int w = WheelIndex(part); w >= 0) holder->SetLocalPosition(WheelCenter(w));
        }
        engine::SceneObject* object = NewChild(*holder, material);
        // The filter only borrows the mesh, so the cached meshes must outlive the cars that show
        // them.
        object->AddComponent<engine::MeshFilter>(mesh.get());
        const MaterialLook look = LookOf(material, color, accent);
        engine::Material* made = Art::Material(material, look.color, look.metallic, look.smoothness, look.texture);
        // The material is made for this car alone and listed here so that the resource component
        // can delete it.
        resources->materials.push_back(made);
        object->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(made);
    }

    const Vector3 wingLabel(0.0f, 1.25f, -2.61f), noseLabel(0.0f, 0.78f, 1.18f);
    // The position is set once more as a local one, so the label sits at the same spot on the car
    // wherever the car stands.
    Art::Label("Rear wing team", team, wingLabel, engine::Quaternion::Identity(), 0.016f, Color::White(), *root)
        ->SetLocalPosition(wingLabel);
    Art::Label("Driver number", DriverNumber(team), noseLabel, engine::Quaternion::Euler(90.0f, 180.0f, 0.0f), 0.032f,
               Color::White(), *root)
        ->SetLocalPosition(noseLabel);
    // Wheel cores and cockpit look up parts by name and must therefore come after the mesh loop
    // has created them.
    SolidWheelCore::Install(*root);
    if (RealismLook::Enabled) RealismCarDetail::Build(*root, color, accent);
    return root;
}

void FormulaModel::SetCockpitLayer(engine::SceneObject& root, int player) {
    // Names that the car lacks are skipped. The helmet object is put together by the detailed
    // cockpit, so this belongs after Create. Player 1 gets the layer one above player 0's.
    for (std::string_view name : {"HaloPillar", "Driver number", "Driver helmet", "Mirrors"})
        if (engine::SceneObject* part = Child(root, name)) SetLayerDeep(*part, CockpitLayerBase + player);
    CockpitHalo::Install(root, player);
}

engine::SceneObject* FormulaModel::Child(const engine::SceneObject& object, std::string_view name) {
    // Only direct children are searched. One that is being destroyed can still be listed, and
    // skipping it lets a new object of the same name be found.
    for (engine::SceneObject* child : object.Children())
        if (!child->IsDestroying() && child->Name() == name) return child;
    return nullptr;
}

// Fits each wheel that exists with a closed drum: two end discs joined by a ring of quads around
// the x axis. Corners are not shared between discs and ring, which keeps the edge between them
// sharp in the shading.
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
            // The rim point at angle zero is stored again at the end, so the last triangle needs
            // no wrap-around. With the centre this makes Segments + 2 vertices, the number of
            // normals added next.
            for (int k = 0; k <= Segments; ++k) vertices.push_back(Vector3(side * w, 0.0f, 0.0f) + rim(k * Step));
            normals.insert(normals.end(), Segments + 2, Vector3(side, 0.0f, 0.0f));
            for (std::uint32_t k = 1; k <= Segments; ++k) {
                const std::uint32_t previous = centre + k, current = centre + k + 1;
                // The two discs face opposite ways, so their corner order is mirrored; with one
                // order for both, one disc would face inwards.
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
            // The normals point straight out from the axis. Neighbouring quads have the same
            // normals where they meet, so the ring shades as a round surface.
            const Vector3 n0(0.0f, std::sin(a0), std::cos(a0)), n1(0.0f, std::sin(a1), std::cos(a1));
            normals.insert(normals.end(), {n0, n1, n1, n0});
            // The quad's corners are first to first + 3, split along the diagonal from first to
            // first + 2, with both triangles facing outwards.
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
        // Filter and renderer do not own what they show, so this component on the drum takes mesh
        // and material and frees them when the drum is destroyed.
        auto* resources = drum->AddComponent<WheelCoreResources>();
        resources->mesh = mesh;
        resources->material = material;
    }
}

void WheelCoreResources::OnDestroy() {
    delete mesh;
    delete material;
    // Clearing the pointers makes a second call harmless, since deleting null does nothing.
    mesh = nullptr;
    material = nullptr;
}

void FormulaModelResources::OnDestroy() {
    // Only the materials are this car's own; the meshes stay in the cache for other cars.
    for (engine::Material* material : materials) delete material;
    materials.clear();
}

namespace {

using engine::Quaternion;

// The cockpit's pieces: a batch baked as a moving (not static) object under parent.
engine::SceneObject* BakeMoving(RealismCarDetail& detail, const MeshBatch& batch, std::string_view name,
                                engine::Material* material, engine::SceneObject& parent) {
    engine::SceneObject* object = batch.Bake(name, material, parent);
    object->SetStatic(false);
    // The baked mesh is new for this car, so it is noted for deletion in OnDestroy.
    if (auto* filter = object->GetComponent<engine::MeshFilter>()) detail.ownedMeshes.push_back(filter->SharedMesh());
    return object;
}

void IdentityBox(MeshBatch& b, Vector3 p, Vector3 size) {
    b.Box(p, size, Quaternion::Identity());
}

void TubeAlong(MeshBatch& b, Vector3 a, Vector3 m, Vector3 c, int n, float radius, int sides) {
    CockpitShapes::Tube(b, CockpitShapes::Curve(a, m, c, n), radius, sides);
}

engine::TextMesh* LiveText(engine::SceneObject& parent, std::string_view name, std::string_view value, Vector3 p,
                           float size, Color color) {
    engine::SceneObject* object = Art::Label(name, value, p, Quaternion::Identity(), size, color, parent);
    // The pose is set again relative to the parent, so the text lies in the plane of the steering
    // wheel even when that is tilted.
    object->SetLocalPosition(p);
    object->SetLocalRotation(Quaternion::Identity());
    return object->GetComponent<engine::TextMesh>();
}

}  // namespace

// Builds the cockpit from simple shapes. Each block collects the pieces that share a material into
// a batch and bakes them into one object; loops over s = -1 and 1 mirror a piece across the car's
// centre plane. The component returned owns the generated meshes and materials.
RealismCarDetail* RealismCarDetail::Build(engine::SceneObject& root, Color color, Color accent) {
    (void)color;
    // This runs before the cockpit is added, so it works on the base car and leaves the surfaces
    // made below as they are.
    RealismLook::FinishMaterials(root);
    auto* detail = root.AddComponent<RealismCarDetail>();
    detail->SetExecutionPriority(Priority);
    engine::SceneObject* body = FormulaModel::Child(root, "Body");
    // The body is created if the asset did not bring one, so the steps below can rely on it.
    if (body == nullptr) body = NewChild(root, "Body");

    auto surface = [&](std::string_view name, Color c, float metal, float gloss,
                       std::optional<std::string_view> texture = std::nullopt) {
        // Cockpit materials should be made through this helper: it records them for deletion, and
        // one made directly would not be freed.
        engine::Material* m = RealismLook::Surface(name, c, metal, gloss, texture);
        detail->ownedMaterials.push_back(m);
        return m;
    };
    engine::Material* carbon = surface("Woven carbon • prototype", Color(0.055f, 0.06f, 0.066f), 0.0f, 0.34f, "PreviewCarbon");
    engine::Material* liner = surface("Cockpit liner", Color(0.034f, 0.04f, 0.046f), 0.0f, 0.18f);
    engine::Material* fasteners = surface("Fasteners / brushed titanium", Color(0.33f, 0.37f, 0.41f), 0.78f, 0.42f);
    engine::Material* gloves = surface("Driver gloves • woven aramid", Color(0.32f, 0.34f, 0.36f), 0.0f, 0.09f, "PreviewGlove");
    engine::Material* padded = surface("Glove padded panels", Color(0.27f, 0.29f, 0.31f), 0.0f, 0.05f, "PreviewGlove");
    engine::Material* thread = surface("Glove seam thread", Color(0.23f, 0.25f, 0.27f), 0.0f, 0.03f);
    engine::Material* highlights = surface("Team highlights", RealismLook::Paint(accent), 0.0f, 0.56f);
    engine::Material* pixels = surface("Display pixels", Color(0.22f, 0.9f, 0.93f), 0.0f, 0.15f);
    pixels->EnableKeyword("_EMISSION");
    pixels->SetColor("_EmissionColor", Color(0.1f, 0.65f, 0.7f, 1.0f));
    engine::Material* sleeves = surface("Continuous woven driver sleeves", Color(0.14f, 0.16f, 0.18f), 0.0f, 0.09f, "PreviewGlove");

    {
        MeshBatch b;
        IdentityBox(b, Vector3(0.0f, 0.46f, -0.6f), Vector3(0.78f, 0.15f, 1.18f));
        for (float s : {-1.0f, 1.0f}) {
            IdentityBox(b, Vector3(0.352f * s, 0.63f, -0.34f), Vector3(0.11f, 0.3f, 1.12f));
            TubeAlong(b, Vector3(0.31f * s, 0.84f, -0.75f), Vector3(0.38f * s, 0.84f, -0.1f), Vector3(0.25f * s, 0.83f, 0.23f), 32,
                      0.038f, 12);
        }
        IdentityBox(b, Vector3(0.0f, 0.68f, -0.82f), Vector3(0.6f, 0.32f, 0.16f));
        IdentityBox(b, Vector3(0.0f, 0.76f, 0.19f), Vector3(0.56f, 0.14f, 0.12f));
        BakeMoving(*detail, b, "Open carbon monocoque", carbon, *body);
    }
    {
        MeshBatch b;
        IdentityBox(b, Vector3(0.0f, 0.57f, -0.45f), Vector3(0.49f, 0.09f, 0.73f));
        IdentityBox(b, Vector3(0.0f, 0.72f, -0.72f), Vector3(0.47f, 0.29f, 0.06f));
        BakeMoving(*detail, b, "Seat and cockpit interior", liner, *body);
    }
    {
        MeshBatch b;
        std::vector<Vector3> hoop;
        // The 65 points sweep half a turn from -90 to 90 degrees. They start at (-0.345, 1.235,
        // -0.42), pass the front at about (0, 1.259, 0.52) and end at the mirrored start.
        for (int i = 0; i <= 64; ++i) {
            const float phi = i * 3.14159265f / 64.0f - 3.14159265f / 2.0f;
            hoop.emplace_back(0.345f * std::sin(phi), 1.235f + 0.024f * std::cos(phi), -0.42f + 0.94f * std::cos(phi));
        }
        CockpitShapes::Tube(b, hoop, 0.032f, 16);
        for (float s : {-1.0f, 1.0f})
            TubeAlong(b, Vector3(0.345f * s, 1.235f, -0.42f), Vector3(0.37f * s, 1.03f, -0.6f), Vector3(0.33f * s, 0.82f, -0.64f),
                      16, 0.035f, 12);
        BakeMoving(*detail, b, "Continuous halo", carbon, *body);
    }
    if (engine::SceneObject* pillar = FormulaModel::Child(root, "HaloPillar")) {
        // The old pillar pieces are hidden rather than removed, and before the new support is
        // baked under the same parent, or that would be hidden too. The parent keeps its name,
        // which SetCockpitLayer looks for.
        for (engine::SceneObject* child : pillar->Children()) child->SetActive(false);
        MeshBatch b;
        TubeAlong(b, Vector3(0.0f, 0.86f, 0.43f), Vector3(0.0f, 1.06f, 0.51f), Vector3(0.0f, 1.256f, 0.52f), 20, 0.024f, 12);
        BakeMoving(*detail, b, "Slim central support", carbon, *pillar);
    }
    {
        // Helmet pieces come as materials of the body. Moving them under an object of their own
        // lets SetCockpitLayer treat the helmet apart from the body; both parents have the same
        // pose, so nothing shifts.
        engine::SceneObject* helmet = NewChild(root, "Driver helmet");
        for (std::string_view name : {"Yellow", "Visor"})
            if (engine::SceneObject* part = FormulaModel::Child(*body, name)) part->SetParent(helmet, false);
    }

    // Display, buttons, grips and gloves below are placed in the steering wheel's own coordinates,
    // so they share its tilt and are hidden together with it.
    engine::SceneObject* wheel = NewChild(*body, "Live steering wheel");
    wheel->SetLocalPosition(Vector3(0.0f, 0.875f, 0.015f));
    wheel->SetLocalRotation(Quaternion::Euler(18.0f, 0.0f, 0.0f));
    detail->wheel = wheel;
    {
        MeshBatch b;
        IdentityBox(b, Vector3::Zero(), Vector3(0.252f, 0.126f, 0.026f));
        IdentityBox(b, Vector3(0.0f, -0.081f, 0.002f), Vector3(0.22f, 0.05f, 0.025f));
        for (float s : {-1.0f, 1.0f}) {
            TubeAlong(b, Vector3(0.112f * s, 0.078f, 0), Vector3(0.185f * s, 0.075f, 0), Vector3(0.165f * s, -0.022f, 0), 16, 0.022f, 12);
            // The second tube starts where the first one ends, at (0.165, -0.022, 0) on the right,
            // so the two form one bent rim.
            TubeAlong(b, Vector3(0.165f * s, -0.022f, 0), Vector3(0.172f * s, -0.1f, 0), Vector3(0.108f * s, -0.105f, 0), 16, 0.021f, 12);
        }
        BakeMoving(*detail, b, "Carbon steering chassis", carbon, *wheel);
    }
    {
        MeshBatch b;
        for (float s : {-1.0f, 1.0f})
            TubeAlong(b, Vector3(0.16f * s, 0.055f, -0.006f), Vector3(0.18f * s, 0.0f, -0.006f), Vector3(0.148f * s, -0.073f, -0.006f), 20,
                      0.026f, 12);
        BakeMoving(*detail, b, "Suede hand grips", liner, *wheel);
    }
    {
        MeshBatch b;
        IdentityBox(b, Vector3(0.0f, 0.023f, -0.018f), Vector3(0.132f, 0.082f, 0.007f));
        BakeMoving(*detail, b, "Recessed telemetry display", liner, *wheel);
    }
    // The display face is at z = -0.0215, so text at -0.024 stands just in front of it and does
    // not flicker against the surface.
    detail->gearText = LiveText(*wheel, "Live gear", "1", Vector3(-0.029f, 0.03f, -0.024f), 0.0038f, Color(0.4f, 1.0f, 1.0f, 1.0f));
    detail->speedText = LiveText(*wheel, "Live speed", "000", Vector3(0.03f, 0.031f, -0.024f), 0.0019f, Color::White());
    LiveText(*wheel, "Telemetry units", "KM/H", Vector3(0.03f, 0.005f, -0.024f), 0.00078f, Color(0.6f, 0.72f, 0.74f, 1.0f));
    LiveText(*wheel, "Wheel brand", "FORMULA", Vector3(0.0f, -0.031f, -0.019f), 0.0011f, Color::White());
    {
        MeshBatch b;
        // Twelve lights 0.01 apart run from x = -0.055 to 0.055, centred on the wheel.
        for (int j = 0; j < 12; ++j) IdentityBox(b, Vector3(0.01f * j - 0.055f, 0.082f, -0.014f), Vector3(0.006f, 0.004f, 0.004f));
        BakeMoving(*detail, b, "Shift light array", pixels, *wheel);
    }
    engine::Material* buttonSurfaces[4] = {highlights, gloves, fasteners, pixels};
    for (int n = 0; n < 4; ++n) {
        MeshBatch b;
        // The index gives a two by two grid on each side: n % 2 picks the column and n / 2 the
        // row, so n = 3 lies at x = 0.117 and y = 0.013. Each index has its own material and
        // therefore its own batch.
        for (float s : {-1.0f, 1.0f})
            b.Sphere(Vector3((0.09f + 0.027f * (n % 2)) * s, 0.05f - 0.037f * (n / 2), -0.02f), Vector3(0.009f, 0.009f, 0.004f), 16, 8);
        BakeMoving(*detail, b, "Function buttons " + std::to_string(n), buttonSurfaces[n], *wheel);
    }
    {
        MeshBatch b;
        for (float s : {-1.0f, 1.0f}) {
            const float x = 0.057f * s;
            b.Sphere(Vector3(x, -0.069f, -0.021f), Vector3(0.02f, 0.02f, 0.008f), 24, 10);
            IdentityBox(b, Vector3(x, -0.069f, -0.029f), Vector3(0.004f, 0.027f, 0.004f));
        }
        BakeMoving(*detail, b, "Rotary strategy selectors", fasteners, *wheel);
    }
    {
        // The three batches are filled side by side because glove, padding and thread follow the
        // same finger positions: a is baked with the glove material, b with the padding and c with
        // the thread.
        MeshBatch a, b, c;
        for (float s : {-1.0f, 1.0f}) {
            a.Sphere(Vector3(0.177f * s, -0.006f, -0.039f), Vector3(0.03f, 0.044f, 0.022f), 28, 18);
            b.Sphere(Vector3(0.183f * s, -0.013f, -0.057f), Vector3(0.014f, 0.023f, 0.004f), 24, 14);
            for (int f = 0; f < 4; ++f) {
                // The fingers lie 0.0175 apart from top to bottom and get thinner, from radius
                // 0.0076 to 0.0064. The lowest ends further out, at 0.139 instead of 0.131.
                const float o = f < 3 ? 0.131f : 0.139f, y = 0.025f - 0.0175f * f, r = 0.0076f - 0.0004f * f;
                TubeAlong(a, Vector3(0.163f * s, y, -0.046f), Vector3((o + 0.006f) * s, y + 0.002f, -0.059f), Vector3(o * s, y, -0.025f), 12,
                          r, 10);
                // This piece begins at the end of the previous one and is 11 percent thinner, so
                // the finger bends around the grip and tapers.
                TubeAlong(a, Vector3(o * s, y, -0.025f), Vector3((o - 0.002f) * s, y, 0.002f), Vector3((o + 0.019f) * s, y, 0.015f), 10,
                          0.89f * r, 10);
                b.Sphere(Vector3(0.166f * s, y, -0.056f), Vector3(0.009f, 0.76f * r, 0.004f), 16, 10);
                for (int k = 0; k < 5; ++k) {
                    // The five stitches are spread from 17 to 63 percent of the way from x = 0.179
                    // to the bend of the finger.
                    const float w = std::clamp(0.17f + 0.115f * k, 0.0f, 1.0f);
                    const float x = 0.179f * s + ((o + 0.006f) * s - 0.179f * s) * w;
                    // At 0.83 of the radius above the finger's centre line, the thread lies near
                    // the top of the glove.
                    const float height = y + 0.83f * r, z = -0.052f + 0.006f * w;
                    c.Beam(Vector3(x, height, z), Vector3(x + 0.0024f * s, height, z), 0.0009f, 0.0009f);
                }
            }
            a.Sphere(Vector3(0.164f * s, 0.033f, -0.047f), Vector3(0.019f, 0.02f, 0.018f), 24, 14);
            a.Sphere(Vector3(0.143f * s, 0.038f, -0.051f), Vector3(0.027f, 0.01f, 0.011f), 24, 14);
            b.Sphere(Vector3(0.139f * s, 0.038f, -0.059f), Vector3(0.011f, 0.007f, 0.003f), 20, 12);
            TubeAlong(c, Vector3(0.199f * s, 0.022f, -0.039f), Vector3(0.211f * s, -0.018f, -0.044f), Vector3(0.182f * s, -0.049f, -0.044f), 24,
                      0.0009f, 6);
            for (int m = 0; m < 3; ++m)
                TubeAlong(c, Vector3(0.147f * s, -0.05f - 0.006f * m, -0.048f), Vector3(0.172f * s, -0.046f - 0.006f * m, -0.061f),
                          Vector3(0.194f * s, -0.051f - 0.006f * m, -0.042f), 14, 0.0007f, 6);
        }
        BakeMoving(*detail, a, "Anatomical wrapped racing gloves", gloves, *wheel);
        BakeMoving(*detail, b, "Knuckles thumb and palm reinforcement", padded, *wheel);
        BakeMoving(*detail, c, "Glove stitching and cuff folds", thread, *wheel);
    }
    // The arm rig is handed the finished wheel, so this follows the steering wheel blocks. The
    // sleeve material remains owned by this component.
    detail->arms = std::make_unique<CockpitArmRig>(*body, *wheel, sleeves);
    {
        MeshBatch b;
        for (float s : {-1.0f, 1.0f})
            for (int k = 0; k < 6; ++k) b.Sphere(Vector3(0.347f * s, 0.853f, 0.13f * k - 0.67f), Vector3(0.005f, 0.003f, 0.005f), 8, 4);
        BakeMoving(*detail, b, "Cockpit fasteners", fasteners, *body);
    }
    {
        engine::SceneObject* mirrors = FormulaModel::Child(root, "Mirrors");
        // Creating the missing part under this name also lets SetCockpitLayer find the mirror
        // glass.
        if (mirrors == nullptr) mirrors = NewChild(root, "Mirrors");
        MeshBatch b;
        for (float s : {-1.0f, 1.0f}) IdentityBox(b, Vector3(0.64f * s, 0.888f, 0.372f), Vector3(0.128f, 0.06f, 0.005f));
        BakeMoving(*detail, b, "Mirror glass", fasteners, *mirrors);
    }
    {
        MeshBatch b;
        for (float s : {-1.0f, 1.0f})
            TubeAlong(b, Vector3(0.6f * s, 0.753f, 0.12f), Vector3(0.65f * s, 0.69f, -0.48f), Vector3(0.4f * s, 0.44f, -1.52f), 40, 0.012f, 8);
        BakeMoving(*detail, b, "Sidepod accent seam", liner, *body);
    }
    return detail;
}

void RealismCarDetail::ApplySteeringPose() {
    // Does nothing until a presenter is assigned and while no arm rig exists.
    if (wheel != nullptr && presenter != nullptr && arms) arms->Pose(presenter->RenderSteer);
}

void RealismCarDetail::LateUpdate() {
    // Car and presenter are not set by Build, so frames before they are assigned are skipped.
    if (car == nullptr || presenter == nullptr || wheel == nullptr) return;
    if (cameras != nullptr) {
        // The nearest active camera decides. Distances stay squared, which keeps their order
        // without a square root, and with no active camera the largest float is passed on.
        float best = std::numeric_limits<float>::max();
        for (engine::Camera* camera : *cameras)
            if (camera != nullptr && camera->Object().ActiveInHierarchy())
                best = std::min(best, (camera->Object().Position() - presenter->renderPosition).SqrMagnitude());
        // The current state is passed in with the distance, so the answer may depend on whether
        // the wheel is shown now. Objects are switched only when the answer changes.
        const bool visible = CockpitDisplay::Visible(wheelVisible, best);
        if (visible != wheelVisible) {
            wheelVisible = visible;
            wheel->SetActive(visible);
            if (arms) arms->SetVisible(visible);
        }
        // A hidden cockpit skips both the arm pose and the text updates.
        if (!visible) return;
    }
    ApplySteeringPose();
    const double now = engine::Time::UnscaledTime();
    // The arms move every visible frame, but unless PreviousRenderCost is set the numbers are
    // checked at most ten times a second. Unscaled time keeps that rate when game time is slowed
    // or paused.
    if (!RealismLook::PreviousRenderCost) {
        if (now < nextDisplay) return;
        nextDisplay = now + 0.1;
    }
    const int speed = CockpitDisplay::Speed(car->GroundSpeed());
    // The text is touched only when the whole number changes. The number is also the index into
    // the table of ready-made strings, so it must stay within that table.
    if (speed != speedShown && speedText != nullptr) {
        speedShown = speed;
        speedText->SetText(CockpitDisplay::Speeds()[speed]);
    }
    const int gear = CockpitDisplay::Gear(presenter->engineState.Gear());
    if (gear != gearShown && gearText != nullptr) {
        gearShown = gear;
        gearText->SetText(CockpitDisplay::Gears()[gear]);
    }
}

void RealismCarDetail::OnDestroy() {
    // The arm rig was given the sleeve material, so it is disposed of before the materials are
    // deleted.
    if (arms) arms->Dispose();
    for (engine::Mesh* mesh : ownedMeshes) delete mesh;
    for (engine::Material* material : ownedMaterials) delete material;
    ownedMeshes.clear();
    ownedMaterials.clear();
}

}  // namespace KagiroRacing
