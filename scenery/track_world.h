#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math/color32.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "scenery/city_records.h"
#include "scenery/mesh_batch.h"

namespace engine {
class Material;
class SceneObject;
class Texture2D;
}  // namespace engine

namespace KagiroRacing {

class Circuit;
struct CircuitWorld;

// Builds the static scene of a loaded circuit under one scenery root (ground, road, pit road, lighting) and
// fills the circuit's world solids with the boxes of that scenery. One builder per circuit load.
class TrackWorld {
public:
    static constexpr float SectorCell = 192.0f;
    // Share of the viewport across and up at which a software GL renderer draws the scene.
    static constexpr float SoftwareRenderScale = 0.75f;
    // Pixels a coarse copy's merge cell may cover: on a software GL renderer, whose cost is in the triangles,
    // and on the other lighter platforms.
    static constexpr float SoftwareCoarsePixels = 2.0f;
    static constexpr float LighterCoarsePixels = 1.5f;
    // Triangles after which a software GL renderer's camera hands its drawing on to be rasterised.
    static constexpr int SoftwareFlushTriangles = 40000;

    // teams: the racing teams' names, garage labels in team order (blank labels without them).
    TrackWorld(const Circuit& circuit, CircuitWorld& world, engine::SceneObject& root,
               std::vector<std::string> teams = {});
    TrackWorld(const TrackWorld&) = delete;
    TrackWorld& operator=(const TrackWorld&) = delete;
    ~TrackWorld();

    // Builds the scenery and the world's solids; on a failure the solids are cleared and the error passes on.
    void Build();
    // Frees what a built scenery owns outside the scene: its meshes (the guardrails' too), the materials of its
    // mesh renderers (not of 3D texts), main textures named "Authored ..." and the skybox. The root itself stays.
    static void Release(engine::SceneObject& root);
    void SceneryMaterials();

    // The batch of a material key, made on first use; its boxes become world solids named by the key.
    MeshBatch& B(const std::string& key);
    engine::Vector3 P(float s, float side, float up = 0.0f) const;
    void LocalBox(const std::string& mat, engine::Vector3 p, engine::Quaternion q, engine::Vector3 offset,
                  engine::Vector3 size, bool bottom = true);
    // A drawn box that never becomes a solid.
    void Deco(const std::string& mat, engine::Vector3 position, engine::Vector3 size, engine::Quaternion rotation);
    bool NearRacingRoad(engine::Vector3 position, float radius) const;
    bool OverSea(engine::Vector3 position) const;

    // Ground, road and pit road.
    void Terrain();
    static void ClearTerrainCells(std::vector<std::vector<float>>& grid, int cellsX, int cellsZ,
                                  engine::Vector3 origin, float cell, engine::Vector3 a, engine::Vector3 b,
                                  float radius);
    void Road();
    void Ribbon(const std::string& mat, float s, float a, float b, float up);
    bool CoversLowerRoad(float s, float a, float b, float up) const;
    // Distances of the corners that get braking boards, in lap order.
    std::vector<float> BrakingCorners() const;
    void PitRoad();

    // Stands, gantries, flags, trees and garages.
    void Grandstand(float s, float side, float length, int rows, bool roof);
    void Gantry(float s, std::string_view label, bool startSignal);
    void Flag(engine::Vector3 position, engine::Quaternion rotation, bool monaco);
    void Trees(int count, float minimum, float range);
    void ServiceGarages();

    // The circuit sets.
    void Silverstone();
    void Monaco();
    void Yacht(engine::Vector3 v, engine::Quaternion q, float length);
    // The facade pixels of a style, 128 x 128 RGB, row 0 first (the bottom row of the texture).
    static std::vector<engine::Color32> FacadePixels(int style);
    // A new texture "Authored stucco, shutters and lintels" of those pixels; the scenery releases it.
    static engine::Texture2D* FacadeTexture(int style);
    void Buildings();
    void Ferris(engine::Vector3 p);
    void Landscape();
    void Bridge();
    void ImportedCircuitScenery();
    void ExpansionPaddock();

    // Draws each seeded scenery attempt took (trees, landscape), in attempt order, for the last run.
    std::vector<int> attemptDraws;

    // Batch keys in order of first use.
    const std::vector<std::pair<std::string, std::unique_ptr<MeshBatch>>>& Batches() const { return batches; }

    std::optional<WaterPolygon> water;
    const Circuit& c;
    CircuitWorld& world;
    engine::SceneObject& root;
    std::vector<std::string> teams;

private:
    void BuildParts();
    void Palette();
    void Bake();
    // The guardrail meshes under the root, following the circuit's barriers.
    void Guardrails();
    void Lighting();
    void ReleaseUnusedMaterials();

    std::vector<std::pair<std::string, std::unique_ptr<MeshBatch>>> batches;
    std::map<std::string, size_t, std::less<>> batchIndex;
    std::map<std::string, engine::Material*, std::less<>> mats;
    bool baked = false;
};

}  // namespace KagiroRacing
