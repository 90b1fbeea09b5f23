#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/vector3.h"
#include "engine/render/resource_ref.h"

namespace engine {
class Material;
class Mesh;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

class BreakableBarriers;
class MeshBatch;

// The guardrail meshes that follow the dents: beams, fence wires, posts and fence poles of every bay, baked
// in chunks of 16 consecutive bays. Every vertex remembers the track distance it follows. The meshes read the
// barriers' dents; the barriers know nothing of them.
class BreakableRailVisuals {
public:
    static constexpr int ChunkBays = 16;
    // Each mesh of a chunk is drawn in clusters of this many bays, each only when in view.
    static constexpr int ClusterBays = 2;

    // Beyond this many metres cameras draw a chunk's coarse copy: one piece a bay for each beam, no wires.
    static constexpr float CoarseDistance = 40.0f;
    // Beyond this many metres, the distant copy: the three beams of a bay as one band; no posts (the band
    // hides most of them) or fence poles (a few centimetres wide).
    static constexpr float DistantDistance = 150.0f;

    // The vertices of one mesh of a chunk and where each bay's run of them starts, and its length.
    struct Level {
        engine::ResourceRef<engine::Mesh> mesh;
        std::vector<engine::Vector3> original;
        std::vector<engine::Vector3> current;
        std::vector<int> starts, counts;  // by bay, from the chunk's first bay
        std::vector<std::vector<float>> distances;
    };

    struct Chunk {
        engine::ResourceRef<engine::Mesh> mesh;  // none when the chunk has no vertices
        std::vector<engine::Vector3> original;
        std::vector<engine::Vector3> current;
        bool dirty = false;
        int firstBay = 0;
        Level coarse;
        Level distant;
    };

    // Builds the meshes under root, drawn with material.
    BreakableRailVisuals(const BreakableBarriers& world, engine::SceneObject& root, engine::Material* material);
    BreakableRailVisuals(const BreakableRailVisuals&) = delete;
    BreakableRailVisuals& operator=(const BreakableRailVisuals&) = delete;

    // One straight rail piece from s0 to s1 at height h, set back from the face; nothing in a pit-wall gate.
    void Beam(MeshBatch& batch, std::vector<float>& samples, int bay, float s0, float s1, float h,
              float width, float thickness, float setback);
    // Moves the vertices of every bay next to a bay whose dent changed since the last sync (a reset too) and
    // uploads them.
    void Sync();
    // Moves the vertices of one bay to its current dent.
    void UpdateBay(int id);
    // Uploads the chunks changed since the last flush.
    void Flush();

    const BreakableBarriers* world;
    std::vector<std::unique_ptr<Chunk>> chunks;
    std::vector<Chunk*> owners;
    std::vector<int> starts;
    std::vector<int> counts;
    std::vector<std::vector<float>> distances;
    std::vector<float> drawnDents;  // each bay's dent as the meshes last showed it
};

// On the scenery root: the guardrail meshes of the circuit's barriers, brought up to their dents after every
// frame's steps and destroyed with the root.
class GuardrailMeshes : public engine::Component {
public:
    // Builds the meshes of barriers under root, drawn with material; they replace the root's earlier rails.
    static GuardrailMeshes* Build(const BreakableBarriers& barriers, engine::SceneObject& root,
                                  engine::Material* material);
    ~GuardrailMeshes() override;
    void LateUpdate() override { Sync(); }
    // The meshes show the barriers' dents as they are now.
    void Sync();
    void OnDestroy() override { Free(); }
    // Destroys every listed mesh that still exists, and the rails' drawing with them.
    void Free();

    std::unique_ptr<BreakableRailVisuals> rails;
    std::vector<engine::ResourceRef<engine::Mesh>> meshes;
};

}  // namespace KagiroRacing
