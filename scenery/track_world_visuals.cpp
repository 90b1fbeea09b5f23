/*
 * Builds the scenery of one circuit under a root object, along with its collision boxes and its
 * light. The stages ask for a batch by material key and add shapes to it, and most boxes are also
 * entered in the world's solids on the way. Baking then turns each batch into meshes under the
 * root and hands the materials over to it; until that point the builder owns them. The palette
 * therefore has to exist before baking, and shapes added to a batch afterwards would not appear.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "engine/assets/assets.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/cubemap.h"
#include "engine/render/graphics.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/text_mesh.h"
#include "engine/render/texture.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/quality.h"
#include "engine/render/render_settings.h"
#include "track/circuit.h"
#include "track/track_definition.h"
#include "engine/render/texture2d.h"
#include "scenery/art.h"
#include "scenery/breakable_rail_visuals.h"
#include "world/circuit_world.h"
#include "scenery/realism_look.h"
#include "scenery/scenery_visuals.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

namespace {

// Imported scenery materials belong to the scenery root from the moment they are made.
bool IsImported(std::string_view key) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    return key.rfind("import_", 0) == 0;
}

// A palette material and, with it, a procedural main texture that only it uses.
void DeleteMaterial(engine::Material* material) {
    // Fetched first, because the material can no longer be asked once it is deleted.
    engine::Texture* texture = material->MainTexture();
    delete material;
    // FacadeTexture gives its textures this prefix. Textures with other names may be shared, so
    // they are left alone.
    if (texture != nullptr && texture->Name().rfind("Authored ", 0) == 0) delete texture;
}

}  // namespace

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

TrackWorld::TrackWorld(const Circuit& circuit, CircuitWorld& circuitWorld, engine::SceneObject& sceneryRoot,
                       std::vector<std::string> teamNames)
    : c(circuit), world(circuitWorld), root(sceneryRoot), teams(std::move(teamNames)) {}

TrackWorld::~TrackWorld() {
    // Before baking nothing draws the palette yet: it is still the builder's.
    if (!baked)
        for (auto& [key, material] : mats)
            if (!IsImported(key)) DeleteMaterial(material);
}

// Returns the batch for a material key, making it on first use. The index stores positions, and
// each batch sits behind its own pointer, so a reference obtained here stays valid while later
// calls add more batches.
MeshBatch& TrackWorld::B(const std::string& key) {
    auto found = batchIndex.find(key);
    if (found != batchIndex.end()) return *batches[found->second].second;
    auto batch = std::make_unique<MeshBatch>();
    WorldSolids* solids = &world.solids;
    // The callback receives a box's placement and enters it as a collision solid labelled with the
    // material key. The key is captured by copy, since the caller's string may be gone by the time
    // a box is added.
    batch->Solid = [solids, key](Vector3 centre, Vector3 size, Quaternion rotation) {
        solids->AddBox(centre, size, rotation, key);
    };
    // The size before the append is the position the new batch will take, so this line has to come
    // first.
    batchIndex.emplace(key, batches.size());
    batches.emplace_back(key, std::move(batch));
    return *batches.back().second;
}

Vector3 TrackWorld::P(float s, float side, float up) const {
    return c.Point(s, side) + Vector3(0.0f, up, 0.0f);
}

// The offset is turned by q before it is added, so it is given in the box's own axes. With a track
// rotation, an x offset of -10 stays on the same side of the road through every bend.
void TrackWorld::LocalBox(const std::string& mat, Vector3 p, Quaternion q, Vector3 offset, Vector3 size,
                          bool bottom) {
    B(mat).Box(p + q * offset, size, q, bottom);
}

// Adds a box that is drawn but cannot be hit. The batch's solid callback is taken off for this one
// box and put back afterwards, so later boxes of the same material collide again.
void TrackWorld::Deco(const std::string& mat, Vector3 position, Vector3 size, Quaternion rotation) {
    MeshBatch& batch = B(mat);
    MeshBatch::SolidCallback solid = std::move(batch.Solid);
    // A moved-from callback is not guaranteed to be empty, so it is cleared explicitly.
    batch.Solid = nullptr;
    batch.Box(position, size, rotation);
    batch.Solid = std::move(solid);
}

// Measures in plan, from the position to the nearest point of each centre line segment, and stops
// at the first one closer than the radius. Height is ignored, so a point above or below the road
// counts as near it.
bool TrackWorld::NearRacingRoad(Vector3 position, float radius) const {
    const auto& points = c.Points();
    const int n = c.Count();
    for (int i = 0; i < n; ++i) {
        Vector3 a = points[i];
        // Wrapping joins the last point to the first, so the closing stretch of the lap is tested
        // too.
        Vector3 b = points[c.Wrap(i + 1)];
        float dx = b.x - a.x, dz = b.z - a.z;
        // Two coincident points would otherwise cause a division by zero.
        float squared = std::max(1e-4f, dx * dx + dz * dz);
        // Clamping keeps the nearest point on the segment. From (0,0) to (10,0), the position
        // (12,3) gives 1.2, held at 1, and a distance of about 3.6 from the end.
        float t = std::clamp(((position.x - a.x) * dx + (position.z - a.z) * dz) / squared, 0.0f, 1.0f);
        float ex = position.x - (a.x + dx * t), ez = position.z - (a.z + dz * t);
        if (std::sqrt(ex * ex + ez * ez) < radius) return true;
    }
    return false;
}

// Counts how many edges of the outline lie on the larger-x side of the position; an odd number
// means inside. In a square from 0 to 10, the point (4,5) passes only the edge at x = 10 and is
// inside.
bool TrackWorld::OverSea(Vector3 position) const {
    if (!water || water->xz.size() < 2) return false;
    const std::vector<float>& xz = water->xz;
    const int count = static_cast<int>(xz.size() / 2);
    bool inside = false;
    for (int k = 0, j = count - 1; k < count; j = k++) {
        float xk = xz[2 * k], zk = xz[2 * k + 1], xj = xz[2 * j], zj = xz[2 * j + 1];
        // The first test requires the edge's ends to lie on different sides of the position's z.
        // Level edges drop out, so the division never meets zero, and a corner shared by two edges
        // is not counted twice.
        if ((position.z < zj) != (position.z < zk) && position.x < xk + (position.z - zk) * (xj - xk) / (zj - zk))
            inside = !inside;
    }
    return inside;
}

void TrackWorld::Palette() {
    // The material is copied, so changes made here do not reach the shared resource.
    auto* road = new engine::Material(*Art::Resource("BaseRoad"));
    road->SetName("BaseRoad");
    mats["road"] = road;
    // Worn asphalt uses the road's own material with a darker tint, so the two match in everything
    // else.
    auto* rubbered = new engine::Material(*road);
    rubbered->SetName(road->Name());
    rubbered->SetMainColor(Color(0.42f, 0.43f, 0.44f, 1.0f));
    mats["rubbered"] = rubbered;
    mats["grass"] = Art::Material("Cut grass", Color(0.77f, 0.82f, 0.69f, 1.0f), 0.0f, 0.06f, "grass");
    mats["gravel"] = Art::Material("Gravel runoff", Color(1.0f, 1.0f, 1.0f, 1.0f), 0.0f, 0.12f, "gravel");
    mats["white"] = Art::Material("Warm white", Art::Hex("#E1E1D4"), 0.02f, 0.26f);
    mats["red"] = Art::Material("Kerb red", Art::Hex("#B92C24"), 0.05f, 0.22f);
    mats["green"] = Art::Material("Runoff green", Art::Hex("#28695A"), 0.0f, 0.16f);
    mats["steel"] = Art::Material("Galvanised barriers", Art::Hex("#969EA0"), 0.75f, 0.4f);
    mats["dark"] = Art::Material("Charcoal steel", Art::Hex("#272F36"), 0.6f, 0.4f);
    mats["concrete"] = Art::Material("Concrete", Art::Hex("#A5AAA8"), 0.0f, 0.12f);
    mats["glass"] = Art::Material("Reflective paddock glazing", Art::Hex("#344B56"), 0.75f, 0.75f);
    mats["orange"] = Art::Material("Papaya signage", Art::Hex("#FF7900"), 0.1f, 0.35f);
    mats["leaf"] = Art::Material("Forest green", Art::Hex("#3B542D"), 0.0f, 0.06f);
    mats["leaf2"] = Art::Material("Sunlit foliage", Art::Hex("#647342"), 0.0f, 0.06f);
    mats["bark"] = Art::Material("Tree bark", Art::Hex("#494339"), 0.0f, 0.08f);
}

void TrackWorld::SceneryMaterials() {
    // The street circuit's sea outline; a missing or unreadable record leaves no point over the sea.
    if (c.Definition().Street()) {
        if (auto text = engine::Assets::Text("monaco_water")) {
            WaterPolygon read;
            std::string error;
            // Parsed into a local first, so a record that fails halfway leaves the water unset,
            // which is what Monaco and OverSea test.
            if (ReadWaterPolygon(*text, read, error))
                water = std::move(read);
            else
                engine::Log::Warning("monaco_water: " + error + "; the harbour has no water");
        }
    }
    mats["pavement"] = Art::Material("Weathered city paving", Art::Hex("#8E8880"), 0.0f, 0.13f, "asphalt");
    mats["sea"] = Art::Material("Mediterranean harbour water", Art::Hex("#135E70"), 0.22f, 0.8f);
    mats["terracotta"] = Art::Material("Terracotta roof tiles", Art::Hex("#96624A"), 0.0f, 0.18f);
    mats["cream"] = Art::Material("Pale limestone", Art::Hex("#C8B994"), 0.0f, 0.23f);
    // Monaco picks among these four by number, so the count and the key have to agree with its
    // remainder. They are made for every circuit, and those that no batch uses are deleted when
    // baking ends.
    for (int i = 0; i < 4; ++i) {
        engine::Material* facade =
            Art::Material("Mediterranean facade " + std::to_string(i), Color(1.0f, 1.0f, 1.0f, 1.0f), 0.0f, 0.2f);
        facade->SetMainTexture(FacadeTexture(i));
        mats["facade" + std::to_string(i)] = facade;
    }
}

void TrackWorld::Build() {
    // Boxes of an earlier build would otherwise stay and be hit where nothing is drawn.
    world.solids.Clear();
    try {
        BuildParts();
    } catch (...) {
        // A scenery that failed to build leaves no collision behind either.
        world.solids.Clear();
        throw;
    }
}

// Runs the stages in the order they depend on each other. Materials come first, as baking looks
// them up by key, and SceneryMaterials also loads the water outline that Monaco needs. Every stage
// that fills batches comes before Bake.
void TrackWorld::BuildParts() {
    Palette();
    SceneryMaterials();
    if (c.Definition().Expansion()) {
        ImportedCircuitScenery();
        Road();
        ExpansionPaddock();
    } else {
        Terrain();
        Road();
        if (c.Definition().Id == "kagiro") {
            Buildings();
            Landscape();
            Bridge();
        } else if (c.Definition().Street()) {
            Monaco();
        } else {
            Silverstone();
        }
    }
    PitRoad();
    Bake();
    Guardrails();
    Lighting();
    if (RealismLook::Enabled) RealismLook::LightScene();
    engine::Log::Info(std::string("Quality: ") +
                      (engine::Quality::LighterPlatform() ? "lighter (" + engine::Graphics::DeviceName() + ")" : "full") +
                      ", " + engine::Quality::Describe());
}

void TrackWorld::Bake() {
    // Layers that shade nothing: the terrain is gentle near the road, where shadows are drawn, the grass and
    // gravel strips lie lower than the road and the rubber on it. (The road casts from its bridges, the
    // paving where it is raised.)
    static const std::set<std::string, std::less<>> shadeNothing = {"grass", "gravel", "rubbered"};
    for (const auto& [key, batch] : batches) {
        // Looked up with find, because the index operator would quietly add an empty material for
        // a misspelt key.
        auto material = mats.find(key);
        if (material == mats.end()) throw std::logic_error("Scenery batch without a palette material");
        // Remembers where this batch's meshes begin among the root's children, so the loop below
        // touches only those and not the meshes of earlier batches.
        const int before = root.ChildCount();
        batch->BakeSpatial(key, material->second, root, SectorCell);
        if (!shadeNothing.count(key)) continue;
        for (int i = before; i < root.ChildCount(); ++i)
            if (auto* renderer = root.GetChild(i)->GetComponent<engine::MeshRenderer>())
                renderer->SetShadowCasting(engine::ShadowCastingMode::Off);
    }
    // Set only after every batch has baked; from here on the destructor leaves the palette alone.
    baked = true;
    ReleaseUnusedMaterials();
    root.GetOrAddComponent<SceneryResources>()->Adopt();
}

void TrackWorld::Guardrails() {
    // ReleaseUnusedMaterials keeps the steel even when no batch used it, so the pointer is still
    // valid after baking.
    engine::Material* steel = mats["steel"];
    GuardrailMeshes::Build(world.barriers, root, steel);
    // The steel goes with the scenery whether or not a batch drew with it.
    auto& materials = root.GetOrAddComponent<SceneryResources>()->materials;
    // Looked up first so that the steel is not listed twice.
    if (std::find(materials.begin(), materials.end(), steel) == materials.end()) materials.push_back(steel);
}

// Deletes palette entries that no batch refers to. It compares material pointers rather than keys,
// and leaves imported materials to the root.
void TrackWorld::ReleaseUnusedMaterials() {
    std::set<const engine::Material*> used;
    // Bake has already checked that each batch key is in the palette, so the index operator adds
    // nothing here.
    for (const auto& [key, batch] : batches) used.insert(mats[key]);
    used.insert(mats["steel"]);
    for (auto it = mats.begin(); it != mats.end();) {
        if (used.count(it->second) == 0 && !IsImported(it->first)) {
            DeleteMaterial(it->second);
            // Erasing invalidates the iterator, so the loop goes on from the one returned.
            it = mats.erase(it);
        } else {
            ++it;
        }
    }
}

// Frees what the scenery root holds. Either component may be absent, for example after a build
// that stopped early.
void TrackWorld::Release(engine::SceneObject& sceneryRoot) {
    if (auto* rails = sceneryRoot.GetComponent<GuardrailMeshes>()) rails->Free();
    if (auto* resources = sceneryRoot.GetComponent<SceneryResources>()) resources->Free();
}

// These settings are global and replace those of the circuit shown before. The sky copy and the
// sun hang on the root.
void TrackWorld::Lighting() {
    using engine::RenderSettings;
    RenderSettings::SetAmbientMode(engine::AmbientMode::Trilight);
    RenderSettings::SetAmbientSkyColor(Color(0.52f, 0.65f, 0.76f, 1.0f));
    RenderSettings::SetAmbientEquatorColor(Color(0.43f, 0.46f, 0.43f, 1.0f));
    RenderSettings::SetAmbientGroundColor(Color(0.23f, 0.25f, 0.22f, 1.0f));
    RenderSettings::SetFog(true);
    RenderSettings::SetFogMode(engine::FogMode::ExponentialSquared);
    RenderSettings::SetFogColor(Color(0.64f, 0.73f, 0.78f, 1.0f));
    // With squared exponential fog, about 74 percent of an object's own colour is left at a
    // distance of 1000.
    RenderSettings::SetFogDensity(5.5e-4f);
    auto* sky = new engine::Material(*Art::Resource("BaseSky"));
    sky->SetName("BaseSky");
    root.GetOrAddComponent<SceneryResources>()->sky = sky;
    RenderSettings::SetSkybox(sky);
    RenderSettings::SetCustomReflection(engine::Cubemap::Find("KagiroSky"));
    RenderSettings::SetReflectionIntensity(0.7f);

    engine::SceneObject* sun = root.GetScene().CreateObject("Afternoon sun");
    sun->SetParent(&root, false);
    auto* light = sun->AddComponent<engine::Light>();
    light->SetType(engine::LightType::Directional);
    light->SetColor(Color(1.0f, 0.95f, 0.84f, 1.0f));
    light->SetIntensity(1.25f);
    light->SetShadows(engine::LightShadows::Soft);
    light->SetShadowStrength(0.85f);
    light->SetShadowBias(0.045f);
    // The street circuit's sun stands higher: at 57 degrees a shadow is about 0.65 times as long
    // as its object is tall, at 38 degrees about 1.3 times.
    sun->SetRotation(c.Definition().Street() ? Quaternion::Euler(57.0f, -110.0f, 0.0f)
                                             : Quaternion::Euler(38.0f, -48.0f, 0.0f));
    RenderSettings::SetSun(light);

    // The lighter quality on a phone or a software GL renderer, with coarse copies of far meshes; the latter
    // also goes without multisampling (whatever is asked, by the F2 key too) and anisotropic filtering, which
    // it spends seconds on over grazing grass, samples the shadow map once a pixel (the F2 key switches between
    // those hard shadows and none), draws the scene smaller (its cost is in the pixels) and hands the scene to
    // its rasteriser threads in parts, so they work while the rest is set up.
    const bool lighter = engine::Quality::LighterPlatform();
    const bool software = engine::Graphics::IsSoftwareRenderer();
    engine::Quality::SetShadowDistance(lighter ? 85.0f : 170.0f);
    engine::Quality::SetShadowResolution(lighter ? 1024 : 2048);
    engine::Quality::SetShadowCascades(lighter ? 1 : 2);
    // The software renderer also asks for 4 here, but the maximum of 0 on the next line overrules
    // it. Only the other lighter platforms get 2.
    engine::Quality::SetAntiAliasing(lighter && !software ? 2 : 4);
    engine::Quality::SetMaxAntiAliasing(software ? 0 : 8);
    engine::Quality::SetMaxAnisotropy(software ? 1 : 16);
    engine::Quality::SetMaxShadows(software ? engine::ShadowQuality::HardOnly : engine::ShadowQuality::All);
    engine::Quality::SetShadows(engine::ShadowQuality::All);
    // Software is tested first because such a renderer also counts as a lighter platform and would
    // otherwise get that platform's value.
    engine::Quality::SetCoarsePixels(software  ? SoftwareCoarsePixels
                                     : lighter ? LighterCoarsePixels
                                               : 0.0f);
    engine::Quality::SetRenderScale(software ? SoftwareRenderScale : 1.0f);
    engine::Quality::SetFlushTriangles(software ? SoftwareFlushTriangles : 0);
}

}  // namespace KagiroRacing
