/*
 * Builds the guardrail meshes in chunks of bays at three levels of detail and bends them as the
 * barriers dent. The constructor bakes each chunk, keeping the built positions, a working copy and
 * one track distance for every vertex. Each frame Sync looks for bays whose dent changed,
 * UpdateBay recomputes the vertices of those bays and their neighbours from the built positions,
 * and Flush uploads the chunks marked dirty. GuardrailMeshes sits on the scenery root, drives Sync
 * and owns the meshes; the chunks only refer to them.
 */
#include "scenery/breakable_rail_visuals.h"

#include <algorithm>
#include <span>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "track/circuit.h"
#include "track/pit_access.h"
#include "world/breakable_barriers.h"
#include "scenery/mesh_batch.h"

namespace KagiroRacing {

using engine::Vector3;

// Keeps a pointer to barriers, not a copy, so the barriers must outlive this object. The meshes
// made here are listed in the root's GuardrailMeshes component, which deletes them.
BreakableRailVisuals::BreakableRailVisuals(const BreakableBarriers& barriers, engine::SceneObject& root,
                                           engine::Material* material)
    : world(&barriers) {
    const int total = static_cast<int>(world->bays.size());
    owners.assign(total, nullptr);
    starts.assign(total, 0);
    counts.assign(total, 0);
    distances.assign(total, {});
    // The meshes are built where the rails stand now.
    drawnDents.reserve(total);
    for (const RailBay& bay : world->bays) drawnDents.push_back(bay.offset);
    GuardrailMeshes* lifetime = root.GetOrAddComponent<GuardrailMeshes>();
    const Circuit& track = *world->track;
    const float step = world->step;

    // One bay's beams, wires, posts and fence pole; the coarse copy has one piece a beam and no wires; the
    // distant one only a single band over the three beams (its pole would be a fraction of a pixel wide).
    enum class Detail { Full, Coarse, Distant };
    // Adds one bay's geometry and, in step with it, one sample for every vertex; dentRun later
    // pairs them by index, so each new piece must add as many samples as vertices. Away from a pit
    // opening, a full bay has 24 beam and 16 wire pieces of 16 vertices, two posts and a pole of
    // 24: 712 vertices. The coarse copy has 120 and the distant one 16.
    auto bayPieces = [&](MeshBatch& batch, std::vector<float>& samples, int i, Detail detail) {
        const RailBay& bay = world->bays[i];
        // bay.distance is the middle of the bay, so its pieces run from half a step before it to
        // half a step after.
        const float b0 = bay.distance - step * 0.5f;
        if (detail == Detail::Distant) {
            // The band covers the same height as the three beams: they are centred at 0.35, 0.59
            // and 0.83 and are 0.18 thick, so they span 0.26 to 0.92, which is 0.59 plus or minus
            // 0.33.
            Beam(batch, samples, i, b0, b0 + step, 0.59f, 0.12f, 0.66f, 0.0f);
        } else {
            const bool full = detail == Detail::Full;
            const int pieces = full ? 8 : 1;
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < pieces; ++k)
                    Beam(batch, samples, i, b0 + step * k / pieces, b0 + step * (k + 1) / pieces,
                         0.35f + 0.24f * r, 0.12f, 0.18f, 0.0f);
            if (full)
                for (int r = 0; r < 4; ++r)
                    for (int k = 0; k < 4; ++k)
                        Beam(batch, samples, i, b0 + step * k / 4.0f, b0 + step * (k + 1) / 4.0f,
                             1.4f + 0.5f * r, 0.022f, 0.022f, 0.3f);
            // Posts stand at the start and middle of the bay only; the next bay brings the one at
            // its own start, so a post at the end would be doubled.
            for (float s : {b0, b0 + step * 0.5f}) {
                if (bay.outer && PitAccess::Opening(track, s, 0.0f)) continue;
                Vector3 p = world->Point(s, bay.side, bay.outer) + Vector3::Up() * 0.58f;
                batch.Box(p, Vector3(0.12f, 1.16f, 0.14f), bay.orientation);
                // One sample for each of the box's 24 vertices, all at the same distance, so the
                // post moves as a whole and does not shear along the track.
                samples.insert(samples.end(), 24, s);
            }
        }
        if (detail != Detail::Distant && !(bay.outer && PitAccess::Opening(track, b0, 0.0f))) {
            // The pole stands 0.3 along the normal, in line with the wires, and reaches from 0.4
            // to 3.2 above the rail's base point.
            Vector3 p = world->Point(b0, bay.side, bay.outer) + bay.normal * 0.3f + Vector3::Up() * 1.8f;
            batch.Box(p, Vector3(0.045f, 2.8f, 0.045f), bay.orientation);
            samples.insert(samples.end(), 24, b0);
        }
    };

    // A bay's run of a lighter level's vertices (none for a missing bay).
    auto levelBay = [&](Level& level, MeshBatch& batch, int i, Detail detail) {
        // An entry is pushed for a missing bay as well, with a count of 0, so that the lists stay
        // indexed by the bay's place in the chunk.
        level.starts.push_back(batch.VertexCount());
        level.distances.emplace_back();
        if (world->bays[i].exists) bayPieces(batch, level.distances.back(), i, detail);
        level.counts.push_back(batch.VertexCount() - level.starts.back());
    };
    // Clusters of ClusterBays bays from each bay's run of vertices (four a quad, six indices a quad), so that
    // a camera draws only the bays in view; their bounds follow the dents with the mesh's.
    auto bayClusters = [](engine::Mesh& mesh, std::span<const int> runStarts, std::span<const int> runCounts) {
        std::vector<engine::Mesh::Cluster> clusters;
        for (size_t b = 0; b < runStarts.size(); b += ClusterBays) {
            int first = -1, end = 0;
            for (size_t k = b; k < std::min(runStarts.size(), b + ClusterBays); ++k) {
                // Empty runs must be skipped: in the full mesh a missing bay's start is left at 0
                // and would pull the cluster back to the first vertex.
                if (runCounts[k] == 0) continue;
                if (first < 0) first = runStarts[k];
                end = runStarts[k] + runCounts[k];
            }
            if (first < 0) continue;
            engine::Mesh::Cluster c;
            // Vertex numbers become index numbers, which works because everything in the batch is
            // quads laid down in bay order. Two distant bays of 16 vertices each give vertices 0
            // to 32, so first 0 and count 32 / 4 x 6 = 48; the next cluster starts at index 48.
            c.first = static_cast<size_t>(first) / 4 * 6;
            c.count = static_cast<size_t>(end - first) / 4 * 6;
            clusters.push_back(c);
        }
        mesh.SetClusters(std::move(clusters));
    };
    auto levelMesh = [&](Level& level, const MeshBatch& batch, const std::string& name) {
        auto* mesh = new engine::Mesh(name);
        mesh->SetVertices(batch.v);
        mesh->SetUvs(batch.uv);
        mesh->SetTriangles(batch.t, 0, false);
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        bayClusters(*mesh, level.starts, level.counts);
        mesh->MarkDynamic();
        level.mesh = mesh;
        level.original = batch.v;
        level.current = batch.v;
        lifetime->meshes.emplace_back(mesh);
        return mesh;
    };

    for (int first = 0; first < total; first += ChunkBays) {
        MeshBatch batch, coarse, distant;
        // Each chunk has its own heap allocation, so the raw pointers in owners stay valid while
        // the chunks vector grows.
        chunks.push_back(std::make_unique<Chunk>());
        Chunk* chunk = chunks.back().get();
        chunk->firstBay = first;
        for (int i = first; i < std::min(total, first + ChunkBays); ++i) {
            levelBay(chunk->coarse, coarse, i, Detail::Coarse);
            levelBay(chunk->distant, distant, i, Detail::Distant);
            if (!world->bays[i].exists) continue;
            // Full-detail runs are stored by global bay number but count vertices from the chunk's
            // own mesh, unlike the lighter levels, whose lists start at the chunk's first bay.
            starts[i] = batch.VertexCount();
            owners[i] = chunk;
            std::vector<float> samples;
            bayPieces(batch, samples, i, Detail::Full);
            counts[i] = batch.VertexCount() - starts[i];
            distances[i] = std::move(samples);
        }
        // A chunk with no vertices stays in the list without a mesh, and UpdateBay and Flush pass
        // over it.
        if (batch.VertexCount() == 0) continue;
        engine::SceneObject* object =
            batch.Bake("Continuous deformable guardrail " + std::to_string(first), material, root);
        object->SetStatic(false);
        engine::Mesh* mesh = object->GetComponent<engine::MeshFilter>()->SharedMesh();
        mesh->MarkDynamic();
        const size_t bays = static_cast<size_t>(std::min(total, first + ChunkBays) - first);
        // The start and count lists cover the whole circuit, so only this chunk's part is handed
        // over; the last chunk may have fewer than 16 bays.
        bayClusters(*mesh, std::span<const int>(starts).subspan(first, bays),
                    std::span<const int>(counts).subspan(first, bays));
        chunk->mesh = mesh;
        chunk->original = mesh->Vertices();
        chunk->current = chunk->original;
        lifetime->meshes.emplace_back(mesh);

        const std::string name = "Continuous deformable guardrail " + std::to_string(first);
        auto* renderer = object->GetComponent<engine::MeshRenderer>();
        renderer->SetCoarseMesh(levelMesh(chunk->coarse, coarse, name + " coarse"), CoarseDistance);
        renderer->SetDistantMesh(levelMesh(chunk->distant, distant, name + " distant"), DistantDistance);
    }
}

void BreakableRailVisuals::Beam(MeshBatch& batch, std::vector<float>& samples, int bay, float s0, float s1,
                                float h, float width, float thickness, float setback) {
    const RailBay& b = world->bays[bay];
    // The piece's midpoint decides, so a piece is either drawn whole or left out whole at the edge
    // of an opening.
    if (b.outer && PitAccess::Opening(*world->track, (s0 + s1) * 0.5f, 0.0f)) return;
    const Vector3 up = Vector3::Up();
    // Each end uses the normal at its own distance, so neighbouring pieces share their end corners
    // and the rail follows the curve without gaps.
    const Vector3 n0 = world->Normal(s0, b.side), n1 = world->Normal(s1, b.side);
    const Vector3 c0 = world->Point(s0, b.side, b.outer) + n0 * setback + up * h;
    const Vector3 c1 = world->Point(s1, b.side, b.outer) + n1 * setback + up * h;
    // Across is the track's right on both sides, so every face winds outward.
    const float sideF = static_cast<float>(b.side);
    const Vector3 x0 = n0 * (sideF * width * 0.5f), x1 = n1 * (sideF * width * 0.5f);
    const Vector3 y = up * (thickness * 0.5f);
    auto corner = [&](bool end, float across, float high) {
        return (end ? c1 + x1 * across : c0 + x0 * across) + y * high;
    };
    // Each face runs s0, s1, s1, s0.
    batch.Quad(corner(false, -1, -1), corner(true, -1, -1), corner(true, -1, 1), corner(false, -1, 1));
    batch.Quad(corner(false, 1, 1), corner(true, 1, 1), corner(true, 1, -1), corner(false, 1, -1));
    batch.Quad(corner(false, -1, 1), corner(true, -1, 1), corner(true, 1, 1), corner(false, 1, 1));
    batch.Quad(corner(false, 1, -1), corner(true, 1, -1), corner(true, -1, -1), corner(false, -1, -1));
    for (int q = 0; q < 4; ++q) samples.insert(samples.end(), {s0, s1, s1, s0});
}

void BreakableRailVisuals::Sync() {
    const int total = static_cast<int>(drawnDents.size());
    for (int i = 0; i < total; ++i) {
        const float dent = world->bays[i].offset;
        // Exact comparison is enough, since drawnDents holds a plain copy of the value and any
        // change at all, a reset to the old shape included, should redraw.
        if (dent == drawnDents[i]) continue;
        drawnDents[i] = dent;
        // A bay's vertices follow the dents of its two neighbours too.
        const int row = i - i % world->count;
        for (int m = i - row - 1; m <= i - row + 1; ++m) UpdateBay(row + world->Wrap(m));
    }
    Flush();
}

void BreakableRailVisuals::UpdateBay(int id) {
    if (id < 0 || id >= static_cast<int>(owners.size())) return;
    Chunk* chunk = owners[id];
    // Missing bays have no owner, and an empty chunk has no mesh; either way there is nothing to
    // move.
    if (chunk == nullptr || !chunk->mesh) return;
    const RailBay& bay = world->bays[id];
    auto dentRun = [&](const std::vector<engine::Vector3>& original, std::vector<engine::Vector3>& current,
                       int start, int count, const std::vector<float>& samples) {
        for (int k = 0; k < count; ++k) {
            const int v = start + k;
            const float s = samples[k];
            const float dent = world->Dent(s, bay.side, bay.outer);
            const float above = original[v].y - world->Point(s, bay.side, bay.outer).y;
            // Higher parts lean further than the beams: the dent counts in full up to 0.8 above
            // the base, then grows evenly to 1.12 times at 3.2, the top of the poles. At 2.0 the
            // factor is 1 + 0.12 x 0.5 = 1.06.
            const float factor = 1.0f + 0.12f * std::clamp((above - 0.8f) / 2.4f, 0.0f, 1.0f);
            // Starting from the built position each time keeps repeated updates from adding up,
            // and a dent of 0 puts the vertex back exactly.
            current[v] = original[v] + world->Normal(s, bay.side) * (dent * factor);
        }
    };
    dentRun(chunk->original, chunk->current, starts[id], counts[id], distances[id]);
    const int local = id - chunk->firstBay;
    for (Level* level : {&chunk->coarse, &chunk->distant})
        if (local >= 0 && local < static_cast<int>(level->counts.size()))
            dentRun(level->original, level->current, level->starts[local], level->counts[local],
                    level->distances[local]);
    // Only marks the chunk; the upload waits for Flush, so many dented bays in one chunk cost one
    // upload.
    chunk->dirty = true;
}

void BreakableRailVisuals::Flush() {
    for (auto& chunk : chunks) {
        if (!chunk->dirty) continue;
        chunk->dirty = false;
        engine::Mesh* mesh = chunk->mesh.Get();
        if (mesh == nullptr) continue;
        mesh->SetVertices(chunk->current);
        // Dented pieces turn and may leave their old box, so normals and bounds are recomputed
        // after the new vertices are set; stale bounds could cull a rail still in view.
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        for (Level* level : {&chunk->coarse, &chunk->distant})
            if (engine::Mesh* far = level->mesh.Get()) {
                far->SetVertices(level->current);
                far->RecalculateNormals();
                far->RecalculateBounds();
            }
    }
}

GuardrailMeshes* GuardrailMeshes::Build(const BreakableBarriers& barriers, engine::SceneObject& root,
                                        engine::Material* material) {
    auto built = std::make_unique<BreakableRailVisuals>(barriers, root, material);
    // The constructor has already added this component to the root, so this finds the one that
    // lists the new meshes.
    GuardrailMeshes* meshes = root.GetOrAddComponent<GuardrailMeshes>();
    meshes->rails = std::move(built);
    return meshes;
}

GuardrailMeshes::~GuardrailMeshes() {
    Free();
}

void GuardrailMeshes::Sync() {
    if (rails) rails->Sync();
}

void GuardrailMeshes::Free() {
    // The rails go first, since their chunks refer to the meshes deleted next. Clearing the list
    // makes a second call harmless, as when OnDestroy is followed by the destructor.
    rails.reset();
    for (auto& mesh : meshes) delete mesh.Get();
    meshes.clear();
}

}  // namespace KagiroRacing
