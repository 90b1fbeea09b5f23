#include "engine/render/render_pipeline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/platform/screen.h"
#include "engine/render/camera.h"
#include "engine/render/cubemap.h"
#include "engine/render/gl_util.h"
#include "engine/render/graphics.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_lod.h"
#include "engine/render/particle_system.h"
#include "engine/render/quality.h"
#include "engine/render/render_settings.h"
#include "engine/render/render_texture.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"

namespace engine {
namespace {

constexpr int ShadowUnit = 14;
constexpr int ReflectionUnit = 15;
constexpr int MaxPointLights = 8;
constexpr int MaxCascades = 4;
static_assert(sizeof(Matrix4x4) == 16 * sizeof(float), "cascade matrices go to GL as one array");
// Keywords of the lit shaders' shadow variants, which the pipeline picks per draw: the 3 x 3 filter, and
// none where no shadow can fall.
constexpr const char* ShadowsSoft = "_SHADOWS_SOFT";
constexpr const char* ShadowsOff = "_SHADOWS_OFF";
constexpr const char* ShadowsCascaded = "_SHADOW_CASCADES";

struct Immediate {
    const Mesh* mesh;
    Matrix4x4 matrix;
    const Material* material;
    int layer;
    Camera* camera;
    int subMesh;
};

// Indices first .. first + count - 1 of a mesh's index buffer.
struct IndexRange {
    size_t first = 0;
    size_t count = 0;
};

struct DrawItem {
    const Renderer* renderer = nullptr;  // null for immediate draws
    Mesh* mesh = nullptr;
    int subMesh = 0;
    std::vector<IndexRange> ranges;  // the clusters in view, when the mesh has clusters; else the sub-mesh
    const Material* material = nullptr;
    Matrix4x4 model;
    Bounds bounds;  // in the world
    float distance = 0.0f;
    int queue = 0;
    bool receiveShadows = false;
    bool shadowless = false;  // no shadow can fall on it this frame
};

struct Globals {
    Matrix4x4 view, proj, viewProj;
    Vector3 cameraPos;
    bool hasSun = false;
    Vector3 sunToLight;
    Color sunColor;
    int pointCount = 0;
    Vector4 pointPosRange[MaxPointLights];
    Vector4 pointColor[MaxPointLights];
    bool shadows = false;
    Matrix4x4 shadowViewProj, shadowMatrix;  // of the farthest cascade
    float shadowStrength = 0.0f, shadowBias = 0.0f;
    // With more than one cascade: each one's matrix, its tile of the atlas and its depth bias.
    int cascades = 1;
    float shadowTexel = 0.0f;  // one texel of a tile, in the tile's own coordinates
    Matrix4x4 cascadeMatrix[MaxCascades];
    Vector4 cascadeTile[MaxCascades];
    float cascadeBias[MaxCascades] = {};
};

struct PipelineState {
    std::vector<Immediate> immediates;
    RenderPipeline::FrameStats stats;
    std::map<const Camera*, std::unique_ptr<RenderTexture>> cameraImages, cameraOutputs;
    struct Held {
        std::unique_ptr<RenderTexture> image;
        uint64_t revision = 0;
        uint64_t view = 0;      // what the camera looked through: its pose, projection and the quality
        double drawnAt = 0.0;  // unscaled seconds
    };
    std::map<const Camera*, Held> held;
    std::unique_ptr<RenderTexture> shadowMap, dummyShadow;
    std::unique_ptr<Cubemap> blackCube;
    std::unique_ptr<Mesh> skyCube;
    uint32_t emptyVao = 0;
    int generation = 0;
};
PipelineState& P() {
    static PipelineState s;
    return s;
}

// True when b lies wholly outside a side of the view of vp. Given a direction, only the sides that the
// direction leads away from count: then nothing moved along it from b (a shadow, say) reaches the view.
bool Outside(const Matrix4x4& vp, const Bounds& b, const Vector3* along = nullptr) {
    Vector4 r0 = vp.GetRow(0), r1 = vp.GetRow(1), r2 = vp.GetRow(2), r3 = vp.GetRow(3);
    Vector4 planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (const Vector4& p : planes) {
        if (along && p.x * along->x + p.y * along->y + p.z * along->z > 0.0f) continue;  // leads inwards
        float d = p.x * b.center.x + p.y * b.center.y + p.z * b.center.z + p.w;
        float r = std::abs(p.x) * b.extents.x + std::abs(p.y) * b.extents.y + std::abs(p.z) * b.extents.z;
        if (d + r < 0.0f) return true;
    }
    return false;
}

Light* FindSun(Scene& scene) {
    if (Light* s = RenderSettings::Sun(); s && s->IsActiveAndEnabled()) return s;
    Light* best = nullptr;
    for (Light* l : scene.FindObjectsOfType<Light>())
        if (l->IsActiveAndEnabled() && l->Type() == LightType::Directional &&
            (!best || l->Intensity() > best->Intensity()))
            best = l;
    return best;
}

// Pixels a metre covers at one metre from the camera, on its viewport.
float ViewportPixelsPerMetre(const Camera& cam) {
    const float halfFov = cam.FieldOfView() * 0.5f * 3.14159265f / 180.0f;
    return static_cast<float>(cam.PixelHeight()) / (2.0f * std::tan(halfFov));
}

// Diameter in pixels under which a bounding sphere of this radius at this distance is too small to draw,
// as the number of pixels a metre covers at one metre; 0 when every object is drawn.
float PixelsPerMetre(const Camera& cam) {
    return Quality::SmallObjectPixels() <= 0.0f ? 0.0f : ViewportPixelsPerMetre(cam);
}

bool TooSmall(const Bounds& b, const Vector3& eye, float pixelsPerMetre) {
    if (pixelsPerMetre <= 0.0f) return false;
    const float radius = b.extents.Magnitude();
    const float distance = (b.center - eye).Magnitude();
    if (distance <= radius) return false;
    return 2.0f * radius * pixelsPerMetre < Quality::SmallObjectPixels() * distance;
}

// The index ranges of mesh's clusters whose world bounds seen keeps, neighbours merged; empty when there
// are none.
template <class Seen>
std::vector<IndexRange> ClustersInView(const Mesh& mesh, const Matrix4x4& model, Seen seen) {
    std::vector<IndexRange> ranges;
    for (const Mesh::Cluster& c : mesh.Clusters()) {
        if (c.count == 0 || !seen(model.MultiplyBounds(c.bounds))) continue;
        if (!ranges.empty() && ranges.back().first + ranges.back().count == c.first)
            ranges.back().count += c.count;
        else
            ranges.push_back({c.first, c.count});
    }
    return ranges;
}

size_t IndexCount(const std::vector<IndexRange>& ranges) {
    size_t n = 0;
    for (const IndexRange& r : ranges) n += r.count;
    return n;
}

size_t DrawnIndices(const DrawItem& it) {
    return it.ranges.empty() ? it.mesh->Triangles(it.subMesh).size() : IndexCount(it.ranges);
}

// One draw call of the ranges of the bound index buffer.
void DrawRanges(const std::vector<IndexRange>& ranges) {
    if (ranges.size() == 1) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(ranges[0].count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(ranges[0].first * sizeof(uint32_t)));
        return;
    }
    thread_local std::vector<GLsizei> counts;
    thread_local std::vector<const void*> offsets;
    counts.clear();
    offsets.clear();
    for (const IndexRange& r : ranges) {
        counts.push_back(static_cast<GLsizei>(r.count));
        offsets.push_back(reinterpret_cast<const void*>(r.first * sizeof(uint32_t)));
    }
    glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(),
                        static_cast<GLsizei>(ranges.size()));
}

// With the hand-over on, a wide clustered mesh (a ground layer along the whole circuit, a scenery sector) is
// drawn in parts by its clusters' distance, each part sorted on its own: its near clusters then go with the
// other near draws, handed over early, and its far ones after what stands in front of them.
constexpr float WideMesh = 100.0f;                      // bounds' radius from which a clustered mesh is split
constexpr float PartBands[] = {60.0f, 200.0f, 600.0f};  // cluster centre distances between its parts

struct MeshPart {
    std::vector<IndexRange> ranges;  // empty: the whole sub-mesh
    Bounds bounds;                   // in the world
    float distance = 0.0f;           // from the eye, to sort by
    Mesh* mesh = nullptr;            // another copy than the renderer's chosen one

    // Adds a cluster (b its world bounds, its centre d metres from the eye), one range with the last when they
    // adjoin.
    void Add(const Mesh::Cluster& c, const Bounds& b, float d) {
        if (ranges.empty()) {
            bounds = b;
            distance = d;
        } else {
            bounds.Encapsulate(b);
            distance = std::min(distance, d);
        }
        if (!ranges.empty() && ranges.back().first + ranges.back().count == c.first)
            ranges.back().count += c.count;
        else
            ranges.push_back({c.first, c.count});
    }
};

// The parts of mesh's clusters in view, nearest first, each with its clusters' bounds and the distance of its
// nearest cluster's centre.
std::vector<MeshPart> PartsByDistance(const Mesh& mesh, const Matrix4x4& model, const Matrix4x4& viewProj,
                                      const Vector3& eye) {
    std::vector<MeshPart> parts(std::size(PartBands) + 1);
    for (const Mesh::Cluster& c : mesh.Clusters()) {
        if (c.count == 0) continue;
        const Bounds b = model.MultiplyBounds(c.bounds);
        if (Outside(viewProj, b)) continue;
        const float d = (b.center - eye).Magnitude();
        size_t k = 0;
        while (k < std::size(PartBands) && d > PartBands[k]) ++k;
        parts[k].Add(c, b, d);
    }
    std::erase_if(parts, [](const MeshPart& part) { return part.ranges.empty(); });
    return parts;
}

// Renderers' copy distances hold on an image where a metre at one metre covers this many pixels (675 pixels
// up a 60 degree view, a software renderer's picture of a 900 pixel window); on a sharper image they grow with
// it, so that a copy takes over where its missing detail is as small on the screen.
constexpr float CopyPixelsPerMetre = 675.0f / (2.0f * 0.57735027f);
// A copy takes over from a finer one shown last frame only a ninth beyond its distance (and gives way to it
// again within its distance).
constexpr float CopyMargin = 10.0f / 9.0f;
float CopyReach(const Camera& cam) {
    return std::max(1.0f, ViewportPixelsPerMetre(cam) * Quality::DrawnScale() / CopyPixelsPerMetre);
}

// True when r is drawn from chosen, its whole mesh of clusters, though it has a coarse copy: its bounds come
// within the coarse distance (and the copies are in use). PartsByCopy then draws its farther clusters coarse.
bool NearWithCoarseCopy(const Renderer& r, const Mesh* chosen) {
    return r.CoarseMesh() && chosen == r.DrawnMesh() && !chosen->Clusters().empty() &&
           Quality::SmallObjectPixels() > 0.0f;
}

// A renderer drawn whole because its bounds come within its coarse distance, whose whole and coarse copies
// have clusters alike (one a cluster, in the same order: a guardrail's bays): its clusters in view nearer than
// that distance from the whole copy, the others from the coarse one, as the whole renderer would be were it as
// far. Only the clusters whose world bounds seen keeps; empty when the copies' clusters differ in number.
template <class Seen>
std::vector<MeshPart> PartsByCopy(const Renderer& r, Mesh& whole, const Matrix4x4& model, Seen seen,
                                  const Vector3& eye, float reach) {
    Mesh* coarse = r.CoarseMesh();
    std::vector<MeshPart> parts;
    if (!coarse || coarse->Clusters().size() != whole.Clusters().size()) return parts;
    MeshPart near, far;
    near.mesh = &whole;
    far.mesh = coarse;
    const float limit2 = r.CoarseDistance() * r.CoarseDistance() * reach * reach;
    for (size_t k = 0; k < whole.Clusters().size(); ++k) {
        const Mesh::Cluster& w = whole.Clusters()[k];
        const Bounds b = model.MultiplyBounds(w.bounds);
        if (w.count == 0 || !seen(b)) continue;
        const bool isNear = b.SqrDistance(eye) <= limit2;
        const Mesh::Cluster& c = isNear ? w : coarse->Clusters()[k];
        if (c.count > 0) (isNear ? near : far).Add(c, b, (b.center - eye).Magnitude());
    }
    for (MeshPart* part : {&near, &far})
        if (!part->ranges.empty()) parts.push_back(std::move(*part));
    return parts;
}

// The mesh a camera at eye draws for r: its distant or coarse copy when the bounds are far enough away (the
// copies' distances times reach, and a margin more for a copy coarser than the one shown last frame). With
// remember, the copy drawn is kept for the next frame.
Mesh* LodMesh(Renderer& r, Mesh* mesh, const Bounds& wb, const Vector3& eye, float reach, bool remember) {
    Mesh* coarse = r.CoarseMesh();
    if (!coarse || coarse->VertexCount() == 0 || Quality::SmallObjectPixels() <= 0.0f) return mesh;
    const float gap = std::sqrt(wb.SqrDistance(eye));
    const int shown = r.ShownCopy();
    const auto beyond = [&](float distance, int copy) {
        return gap > distance * reach * (shown < copy ? CopyMargin : 1.0f);
    };
    Mesh* distant = r.DistantMesh();
    const int copy = distant && distant->VertexCount() > 0 && beyond(r.DistantDistance(), 2) ? 2
                     : beyond(r.CoarseDistance(), 1)                                           ? 1
                                                                                               : 0;
    if (remember) r.SetShownCopy(copy);
    return copy == 2 ? distant : copy == 1 ? coarse : mesh;
}

// The coarse level of mesh drawn where one metre covers `unitsPerMetre` pixels (or shadow texels) at the
// bounds' distance: the coarsest whose merge cell covers no more than the coarse-copy size. With shown, the
// renderer a camera draws: a level coarser than the one it showed last frame takes over only where its cell
// covers a ninth less, and the level drawn is kept for the next frame.
Mesh* CoarseLevelFor(Mesh* mesh, float radius, float unitsPerMetre, Renderer* shown = nullptr) {
    const float limit = Quality::CoarsePixels();
    if (limit <= 0.0f || mesh->IsDynamic()) return mesh;
    const int was = shown ? shown->ShownCopy() - 1 : Mesh::CoarseLevels;
    for (int k = Mesh::CoarseLevels - 1; k >= 0; --k)
        if (MeshLod::LevelCell[k] * radius * unitsPerMetre <= (k > was ? limit / CopyMargin : limit))
            if (Mesh* coarse = mesh->CoarseLevel(k)) {
                if (shown) shown->SetShownCopy(k + 1);
                return coarse;
            }
    if (shown) shown->SetShownCopy(0);
    return mesh;
}

// The copy of mesh the shadow map draws: of the coarsest depth-only level (merged whichever way the vertices
// face) and the level a camera would draw, both within the coarse-copy size in texels, the one of fewer
// triangles.
Mesh* DepthLevelFor(Mesh* mesh, float radius, float texelsPerMetre) {
    Mesh* coarse = CoarseLevelFor(mesh, radius, texelsPerMetre);
    const float limit = Quality::CoarsePixels();
    if (limit <= 0.0f || mesh->IsDynamic()) return coarse;
    for (int k = Mesh::CoarseLevels - 1; k >= 0; --k)
        if (MeshLod::DepthLevelCell[k] * radius * texelsPerMetre <= limit)
            if (Mesh* depth = mesh->DepthLevel(k))
                return depth->IndexCount() < coarse->IndexCount() ? depth : coarse;
    return coarse;
}

// Binds the camera's target (its texture, or the screen) for drawing.
void BindCameraTarget(Camera& cam) {
    if (cam.TargetTexture())
        cam.TargetTexture()->BindAsTarget();
    else
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Every renderer that the camera draws this frame, with its items.
void Collect(Camera& cam, Scene& scene, const Matrix4x4& viewProj, std::vector<DrawItem>& items) {
    Vector3 eye = cam.Object().Position();
    const bool handOver = Quality::FlushTriangles() > 0;
    const float pixelsPerMetre = PixelsPerMetre(cam);
    // On the image the camera draws, which the render scale makes smaller than its viewport.
    const float imagePixelsPerMetre = ViewportPixelsPerMetre(cam) * Quality::DrawnScale();
    const float reach = CopyReach(cam);
    for (Renderer* r : scene.FindObjectsOfType<Renderer>()) {
        if (!r->IsActiveAndEnabled() || !cam.SeesLayer(r->Object().Layer())) continue;
        if (r->ShadowCasting() == ShadowCastingMode::ShadowsOnly) continue;
        auto* ps = dynamic_cast<ParticleSystem*>(r);
        if (ps) {
            if (ps->ParticleCount() == 0) continue;
            ps->BuildQuads(cam);
        }
        Mesh* mesh = r->DrawnMesh();
        if (!mesh || mesh->VertexCount() == 0) continue;
        Bounds wb = ps ? mesh->GetBounds() : r->WorldBounds();
        if (Outside(viewProj, wb) || (!ps && TooSmall(wb, eye, pixelsPerMetre))) continue;
        if (!ps && r->CoarseMesh()) {
            mesh = LodMesh(*r, mesh, wb, eye, reach, true);
        } else if (!ps) {
            const float distance = (wb.center - eye).Magnitude();
            const float radius = wb.extents.Magnitude();
            if (distance > radius)
                mesh = CoarseLevelFor(mesh, radius, imagePixelsPerMetre / distance, r);
            else
                r->SetShownCopy(0);
        }
        std::vector<Material*> mats = r->SharedMaterials();
        if (mats.empty()) continue;
        const Matrix4x4 model = ps ? Matrix4x4::Identity() : r->Object().LocalToWorldMatrix();
        std::vector<MeshPart> parts;
        if (!ps && !mesh->Clusters().empty()) {
            const auto inView = [&](const Bounds& b) { return !Outside(viewProj, b); };
            if (NearWithCoarseCopy(*r, mesh))
                parts = PartsByCopy(*r, *mesh, model, inView, eye, reach);
            else if (handOver && wb.extents.Magnitude() > WideMesh)
                parts = PartsByDistance(*mesh, model, viewProj, eye);
            // Otherwise (or when the copies' clusters differ) one part of the clusters in view.
            if (parts.empty()) {
                auto ranges = ClustersInView(*mesh, model, inView);
                if (ranges.empty()) continue;
                parts.push_back({std::move(ranges), wb, (wb.center - eye).Magnitude()});
            }
        } else {
            parts.push_back({{}, wb, (wb.center - eye).Magnitude()});
        }
        for (const MeshPart& part : parts) {
            Mesh* drawn = part.mesh ? part.mesh : mesh;
            for (int s = 0; s < drawn->SubMeshCount(); ++s) {
                Material* m = mats[std::min<size_t>(s, mats.size() - 1)];
                if (!m || !m->GetShader() || drawn->Triangles(s).empty()) continue;
                DrawItem it;
                it.renderer = r;
                it.mesh = drawn;
                it.subMesh = s;
                it.ranges = part.ranges;
                it.material = m;
                it.model = model;
                it.bounds = part.bounds;
                it.distance = part.distance;
                it.queue = m->RenderQueueValue();
                it.receiveShadows = r->ReceiveShadows();
                items.push_back(it);
            }
        }
    }
    auto& imm = P().immediates;
    for (const Immediate& d : imm) {
        if (d.camera && d.camera != &cam) continue;
        if (!cam.SeesLayer(d.layer) || !d.mesh || !d.material || !d.material->GetShader()) continue;
        DrawItem it;
        it.mesh = const_cast<Mesh*>(d.mesh);
        it.subMesh = d.subMesh;
        it.material = d.material;
        it.model = d.matrix;
        it.bounds = d.matrix.MultiplyBounds(d.mesh->GetBounds());
        it.distance = (d.matrix.MultiplyPoint3x4(d.mesh->GetBounds().center) - eye).Magnitude();
        it.queue = d.material->RenderQueueValue();
        items.push_back(it);
        ++P().stats.immediateDraws;
    }
}

// Queues in order, then sorting orders; opaque draws front to back (with shadowlessFirst, those no shadow can
// fall on before the rest), transparent ones back to front.
void SortItems(std::vector<DrawItem>& items, bool shadowlessFirst) {
    std::stable_sort(items.begin(), items.end(), [shadowlessFirst](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        int sa = a.renderer ? a.renderer->SortingOrder() : 0,
            sb = b.renderer ? b.renderer->SortingOrder() : 0;
        if (sa != sb) return sa < sb;
        if (a.queue > RenderQueue::AlphaTest + 50) return a.distance > b.distance;
        if (shadowlessFirst && a.shadowless != b.shadowless) return a.shadowless;
        return a.distance < b.distance;
    });
}

GLenum GlBlend(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero:
            return GL_ZERO;
        case BlendFactor::One:
            return GL_ONE;
        case BlendFactor::DstColor:
            return GL_DST_COLOR;
        case BlendFactor::SrcColor:
            return GL_SRC_COLOR;
        case BlendFactor::OneMinusDstColor:
            return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::SrcAlpha:
            return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::DstAlpha:
            return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcAlphaSaturate:
            return GL_SRC_ALPHA_SATURATE;
        case BlendFactor::OneMinusSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

void ApplyState(const Material& m) {
    if (m.Blends()) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GlBlend(m.SrcBlend()), GlBlend(m.DstBlend()), GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glDepthMask(m.ZWrite() ? GL_TRUE : GL_FALSE);
    switch (m.Cull()) {
        case CullMode::Off:
            glDisable(GL_CULL_FACE);
            break;
        case CullMode::Front:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case CullMode::Back:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
    }
    Graphics::CountGlCall(4);
}

struct UniformSetter {
    Shader& shader;
    uint32_t program;
    int Loc(const char* n) { return shader.UniformLocation(program, n); }
    int Loc(const std::string& n) { return Loc(n.c_str()); }
    template <typename Name>
    void F(const Name& n, float v) {
        F(Loc(n), v);
    }
    template <typename Name>
    void I(const Name& n, int v) {
        I(Loc(n), v);
    }
    template <typename Name>
    void V(const Name& n, Vector4 v) {
        V(Loc(n), v);
    }
    template <typename Name>
    void V3(const Name& n, Vector3 v) {
        V3(Loc(n), v);
    }
    template <typename Name>
    void M(const Name& n, const Matrix4x4& m) {
        M(Loc(n), m);
    }
    static void F(int l, float v) {
        if (l >= 0) glUniform1f(l, v);
    }
    static void I(int l, int v) {
        if (l >= 0) glUniform1i(l, v);
    }
    static void V(int l, Vector4 v) {
        if (l >= 0) glUniform4f(l, v.x, v.y, v.z, v.w);
    }
    static void V3(int l, Vector3 v) {
        if (l >= 0) glUniform3f(l, v.x, v.y, v.z);
    }
    static void M(int l, const Matrix4x4& m) {
        if (l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, m.m);
    }
};

Vector4 C4(Color c) {
    return {c.r, c.g, c.b, c.a};
}

// The uniforms every lit draw gets, in the order SetGlobals sets them (their locations are looked up once a
// program).
enum GlobalUniform {
    ObjectToWorld, WorldToObject, MatrixV, MatrixVP, CameraPos, LightDirection, LightColor, PointLightCount,
    PointLightPosRange, PointLightColor, AmbientSky, AmbientEquator, AmbientGround, FogParams, FogColor,
    ReflectionIntensity, ReflectionCube, ShadowMap, ShadowMatrix, ShadowParams, GameTime, ShadowMatrices,
    ShadowTiles, ShadowBiases, ShadowCascadeCount, GlobalUniforms
};
constexpr const char* GlobalUniformNames[GlobalUniforms] = {
    "_ObjectToWorld",  "_WorldToObject",         "_MatrixV",          "_MatrixVP",      "_WorldSpaceCameraPos",
    "_MainLightDirection", "_MainLightColor",    "_PointLightCount",  "_PointLightPosRange[0]",
    "_PointLightColor[0]", "_AmbientSky",        "_AmbientEquator",   "_AmbientGround", "_FogParams",
    "_FogColor",       "_ReflectionIntensity",   "_ReflectionCube",   "_ShadowMap",     "_ShadowMatrix",
    "_ShadowParams",   "_Time",                  "_ShadowMatrices[0]", "_ShadowTiles[0]", "_ShadowBiases",
    "_ShadowCascadeCount"};

void SetGlobals(UniformSetter& u, const Globals& g, const DrawItem& it) {
    const int* loc = u.shader.UniformLocations(u.program, GlobalUniformNames);
    if (!loc) return;
    u.M(loc[ObjectToWorld], it.model);
    u.M(loc[WorldToObject], it.model.Inverse());
    u.M(loc[MatrixV], g.view);
    u.M(loc[MatrixVP], g.viewProj);
    u.V3(loc[CameraPos], g.cameraPos);
    u.V3(loc[LightDirection], g.sunToLight);
    u.V(loc[LightColor], g.hasSun ? C4(g.sunColor) : Vector4(0, 0, 0, 0));
    u.I(loc[PointLightCount], g.pointCount);
    if (loc[PointLightPosRange] >= 0 && g.pointCount > 0)
        glUniform4fv(loc[PointLightPosRange], g.pointCount, &g.pointPosRange[0].x);
    if (loc[PointLightColor] >= 0 && g.pointCount > 0)
        glUniform4fv(loc[PointLightColor], g.pointCount, &g.pointColor[0].x);
    u.V(loc[AmbientSky], C4(RenderSettings::AmbientFor(1.0f)));
    u.V(loc[AmbientEquator], C4(RenderSettings::AmbientFor(0.0f)));
    u.V(loc[AmbientGround], C4(RenderSettings::AmbientFor(-1.0f)));
    float mode = !RenderSettings::Fog()                                 ? 0.0f
                 : RenderSettings::GetFogMode() == FogMode::Linear      ? 1.0f
                 : RenderSettings::GetFogMode() == FogMode::Exponential ? 2.0f
                                                                        : 3.0f;
    u.V(loc[FogParams], Vector4(mode, RenderSettings::FogDensity(), RenderSettings::FogStartDistance(),
                                RenderSettings::FogEndDistance()));
    u.V(loc[FogColor], C4(RenderSettings::FogColor()));
    Cubemap* refl = RenderSettings::CustomReflection();
    u.F(loc[ReflectionIntensity], refl ? RenderSettings::ReflectionIntensity() : 0.0f);
    u.I(loc[ReflectionCube], ReflectionUnit);
    u.I(loc[ShadowMap], ShadowUnit);
    u.M(loc[ShadowMatrix], g.shadowMatrix);
    const bool cascaded = g.shadows && g.cascades > 1;
    u.V(loc[ShadowParams],
        Vector4(g.shadows && it.receiveShadows ? g.shadowStrength : 0.0f, g.shadowBias,
                cascaded        ? g.shadowTexel
                : P().shadowMap ? 1.0f / static_cast<float>(P().shadowMap->Width())
                                : 0.0f,
                Quality::Shadows() == ShadowQuality::HardOnly ? 0.0f : 1.0f));
    u.F(loc[GameTime], static_cast<float>(Time::GameTime()));
    Graphics::CountGlCall(20);
    if (cascaded) {
        if (loc[ShadowMatrices] >= 0)
            glUniformMatrix4fv(loc[ShadowMatrices], g.cascades, GL_FALSE, g.cascadeMatrix[0].m);
        if (loc[ShadowTiles] >= 0) glUniform4fv(loc[ShadowTiles], g.cascades, &g.cascadeTile[0].x);
        u.V(loc[ShadowBiases], Vector4(g.cascadeBias[0], g.cascadeBias[1], g.cascadeBias[2], g.cascadeBias[3]));
        u.I(loc[ShadowCascadeCount], g.cascades);
        Graphics::CountGlCall(4);
    }
}

void SetMaterial(UniformSetter& u, const Material& m, const MaterialPropertyBlock* block) {
    for (const auto& [n, v] : m.Floats()) u.F(n, v);
    for (const auto& [n, v] : m.Vectors()) u.V(n, v);
    if (!m.Vectors().count("_Color")) u.V("_Color", Vector4(1, 1, 1, 1));
    int unit = 1;
    // The textures by name, a block's over the material's, bound in name order (lists kept from draw to draw).
    thread_local std::vector<std::pair<const std::string*, Texture*>> textures;
    thread_local std::string scaleOffset;
    static const std::string mainTex = "_MainTex";
    textures.clear();
    const auto put = [](const std::string& n, Texture* t) {
        for (auto& entry : textures)
            if (*entry.first == n) {
                entry.second = t;
                return;
            }
        textures.emplace_back(&n, t);
    };
    for (const auto& [n, slot] : m.Textures()) {
        put(n, slot.texture.Get());
        scaleOffset.assign(n);
        scaleOffset += "_ST";
        u.V(scaleOffset, Vector4(slot.scale.x, slot.scale.y, slot.offset.x, slot.offset.y));
    }
    if (block) {
        for (const auto& [n, v] : block->Floats()) u.F(n, v);
        for (const auto& [n, v] : block->Vectors()) u.V(n, v);
        for (const auto& [n, t] : block->Textures()) put(n, t.Get());
    }
    // A material without a main texture samples white, never the texture an earlier draw left bound.
    if (std::none_of(textures.begin(), textures.end(), [](const auto& e) { return *e.first == mainTex; })) {
        u.V("_MainTex_ST", Vector4(1, 1, 0, 0));
        textures.emplace_back(&mainTex, nullptr);
    }
    std::sort(textures.begin(), textures.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    for (const auto& [n, t] : textures) {
        if (unit >= ShadowUnit) break;
        int loc = u.Loc(*n);
        if (loc < 0) continue;
        Texture* tex = t ? t : Texture2D::White();
        glActiveTexture(GL_TEXTURE0 + unit);
        uint32_t h = tex->GlHandle();  // uploads pending pixels on this unit
        glBindTexture(dynamic_cast<Cubemap*>(tex) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, h);
        glUniform1i(loc, unit);
        ++unit;
        Graphics::CountGlCall(3);
    }
    glActiveTexture(GL_TEXTURE0);
    Graphics::CountGlCall();
}

void BindDefaults() {
    auto& p = P();
    if (!p.dummyShadow) p.dummyShadow = std::make_unique<RenderTexture>(1, 1, false, 0, true);
    if (!p.blackCube) {
        p.blackCube = std::make_unique<Cubemap>(1);
        p.blackCube->Fill([](float, float, float) { return Color32{0, 0, 0, 255}; });
    }
    RenderTexture* shadow = p.shadowMap ? p.shadowMap.get() : p.dummyShadow.get();
    Cubemap* refl =
        RenderSettings::CustomReflection() ? RenderSettings::CustomReflection() : p.blackCube.get();
    uint32_t sh = shadow->GlHandle(), rh = refl->GlHandle();
    uint32_t white = Texture2D::White()->GlHandle();
    glActiveTexture(GL_TEXTURE0 + ShadowUnit);
    glBindTexture(GL_TEXTURE_2D, sh);
    glActiveTexture(GL_TEXTURE0 + ReflectionUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, rh);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, white);
    Graphics::CountGlCall(6);
}

// The draw's program: of the material's keywords, with the shadow variants when the shader has them.
uint32_t ProgramFor(const DrawItem& it, Shader& shader, const Globals& g) {
    const char* variant = nullptr;
    const char* cascades = nullptr;
    if (it.shadowless) {
        variant = ShadowsOff;
    } else {
        if (Quality::Shadows() != ShadowQuality::HardOnly) variant = ShadowsSoft;
        if (g.shadows && g.cascades > 1) cascades = ShadowsCascaded;
    }
    return shader.Program(it.material->Keywords(), variant, cascades);
}

int DrawItemGl(const DrawItem& it, const Globals& g) {
    Shader* shader = it.material->GetShader();
    uint32_t program = ProgramFor(it, *shader, g);
    if (!program || !it.mesh->BindForDraw()) return 0;
    glUseProgram(program);
    ApplyState(*it.material);
    UniformSetter u{*shader, program};
    SetGlobals(u, g, it);
    SetMaterial(u, *it.material, it.renderer ? &it.renderer->PropertyBlock() : nullptr);
    if (!it.ranges.empty()) {
        DrawRanges(it.ranges);
    } else {
        size_t first = 0, count = 0;
        it.mesh->SubMeshRange(it.subMesh, first, count);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(first * sizeof(uint32_t)));
    }
    Graphics::CountGlCall(2);
    return 1;
}

// Metres from the camera within which shadow casters keep the camera's coarse copies.
constexpr float NearCaster = 3.0f;

// Binds a vertex array without arrays, for the full-screen passes (their vertex stage needs only the index).
void BindEmptyVertexArray() {
    auto& p = P();
    if (gl::ContextChanged(p.generation)) p.emptyVao = 0;
    if (!p.emptyVao) p.emptyVao = gl::CreateVertexArray();
    glBindVertexArray(p.emptyVao);
}

// Folds the bytes of v into a running hash (FNV-1a).
template <typename T>
void Fold(uint64_t& hash, const T& v) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof(T); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
}

// A caster whose depth does not change with the camera: a static object's unchanging mesh, without copies
// picked by the camera's distance.
bool StaticCaster(const Renderer& r, const Mesh& mesh) {
    return r.Object().IsStatic() && !mesh.IsDynamic() && !r.CoarseMesh();
}

// A caster's draw of these ranges of mesh (every sub-mesh casts through the same depth shader).
DrawItem CasterDraw(const Renderer& r, Mesh* mesh, const Matrix4x4& model, std::vector<IndexRange> ranges) {
    DrawItem it;
    it.renderer = &r;
    it.mesh = mesh;
    it.subMesh = -1;
    it.model = model;
    it.ranges = std::move(ranges);
    return it;
}

// A caster's draw into a depth map of volume vp, or false when none of it lies in the volume (or unseen): of
// the whole index buffer, or of the clusters in the volume.
template <typename Unseen>
bool CasterItem(const Renderer& r, Mesh* mesh, const Matrix4x4& vp, const Unseen& unseen, DrawItem& it) {
    const Matrix4x4 model = r.Object().LocalToWorldMatrix();
    std::vector<IndexRange> ranges;
    if (mesh->Clusters().empty())
        ranges.push_back({0, mesh->IndexCount()});
    else
        ranges = ClustersInView(*mesh, model, [&](const Bounds& b) { return !Outside(vp, b) && !unseen(b); });
    if (ranges.empty()) return false;
    it = CasterDraw(r, mesh, model, std::move(ranges));
    return true;
}

void DrawCasters(const std::vector<DrawItem>& casters, UniformSetter& u) {
    for (const DrawItem& it : casters) {
        if (!it.mesh->BindForDraw()) continue;
        if (IndexCount(it.ranges) == 0) continue;
        u.M("_ObjectToWorld", it.model);
        DrawRanges(it.ranges);
        Graphics::CountGlCall(2);
    }
}

// The static casters' depth over CacheScale times the shadow map's side, on its texel grid and from the same
// depth along the sun: each frame's map (the farthest cascade's) is copied from the window it covers while
// that lies inside. Keyed by what it holds, not by the camera: cameras whose volumes lie in one cache share it,
// those apart keep one each (up to MaxShadowCaches, the least recently used drawn anew).
constexpr int CacheScale = 2;
constexpr size_t MaxShadowCaches = 4;
struct ShadowCache {
    std::unique_ptr<RenderTexture> depth;
    uint64_t signature = 0;
    bool valid = false;
    float x = 0.0f, y = 0.0f, nearZ = 0.0f;  // light space: the centre (on the texel grid) and the near side
    uint64_t usedIn = 0;                     // the pass that last drew from it
    const Camera* user = nullptr;            // the camera that did
};
struct ShadowCaches {
    std::vector<ShadowCache> entries;
    std::map<const Camera*, size_t> lastUsed;  // a hint: which entry a camera drew from last
    int generation = 0;                        // of the GL context that holds the depth
    uint64_t pass = 0;                         // counts RenderCameras calls
};
ShadowCaches& Caches() {
    static ShadowCaches c;
    return c;
}

// The entry of the cache for a volume centred at (x, y, nearZ) in light space (slack: how far its centre
// may lie from an entry's) whose static casters have this signature; `fits` tells whether it holds the
// volume as it is, else it must be drawn anew.
ShadowCache& CacheFor(const Camera& cam, uint64_t signature, float x, float y, float nearZ, float slack,
                      float depthSlack, bool& fits) {
    ShadowCaches& c = Caches();
    const auto holds = [&](const ShadowCache& e) {
        return e.valid && e.signature == signature && std::abs(x - e.x) <= slack && std::abs(y - e.y) <= slack &&
               std::abs(nearZ - e.nearZ) <= depthSlack;
    };
    size_t pick = c.entries.size();
    for (size_t i = 0; i < c.entries.size() && pick == c.entries.size(); ++i)
        if (holds(c.entries[i])) pick = i;
    fits = pick < c.entries.size();
    if (!fits) {
        // Drawn anew: the camera's own entry unless another camera drew from it in this pass, else a new one,
        // else the one least recently used.
        const auto own = c.lastUsed.find(&cam);
        if (own != c.lastUsed.end() && own->second < c.entries.size() &&
            (c.entries[own->second].usedIn != c.pass || c.entries[own->second].user == &cam))
            pick = own->second;
        else if (c.entries.size() < MaxShadowCaches) {
            c.entries.emplace_back();
            pick = c.entries.size() - 1;
        } else {
            pick = 0;
            for (size_t i = 1; i < c.entries.size(); ++i)
                if (c.entries[i].usedIn < c.entries[pick].usedIn) pick = i;
        }
    }
    c.lastUsed[&cam] = pick;
    c.entries[pick].usedIn = c.pass;
    c.entries[pick].user = &cam;
    return c.entries[pick];
}

// The share of the shadow distance each cascade reaches, nearest first.
float CascadeReach(int cascades, int k) {
    static constexpr float Two[] = {1.0f / 3.0f, 1.0f};
    static constexpr float Four[] = {1.0f / 15.0f, 3.0f / 15.0f, 7.0f / 15.0f, 1.0f};
    return cascades == 4 ? Four[k] : cascades == 2 ? Two[k] : 1.0f;
}
// The atlas holds the farthest cascade at its origin and the nearer ones after it, across then up.
int CascadeTile(int cascades, int k) {
    return k == cascades - 1 ? 0 : k + 1;
}
constexpr int MaxAtlasSide = 8192;

// The sun's shadow map, in cascades: cascade k an orthographic volume around the first reach(k) of the shadow
// distance in front of the camera (the farthest, the whole distance), each on a tile of one atlas and each
// with the casters that lie in its own volume and can shadow what the camera sees within its reach.
bool RenderShadowMap(Camera& cam, Scene& scene, Light* sun, Globals& g) {
    if (!sun || sun->Shadows() == LightShadows::None || Quality::Shadows() == ShadowQuality::Disable)
        return false;
    float dist = std::min(Quality::ShadowDistance(), cam.FarClipPlane());
    if (dist <= 0.0f) return false;
    const SceneObject& co = cam.Object();
    const Quaternion rot = sun->Object().Rotation();
    const Matrix4x4 lightRot = Matrix4x4::Rotate(rot);
    const Matrix4x4 lightRotInv = lightRot.Inverse();
    const int cascades = Quality::ShadowCascades();
    const int cols = cascades > 1 ? 2 : 1, rows = cascades > 2 ? 2 : 1;
    const int res = std::min(Quality::ShadowResolution(), MaxAtlasSide / cols);
    const Matrix4x4 bias =
        Matrix4x4::Translate(Vector3(0.5f, 0.5f, 0.5f)) * Matrix4x4::Scale(Vector3(0.5f, 0.5f, 0.5f));
    const bool cached = gl::Active() && Quality::StaticShadowCache();
    ShadowCaches& caches = Caches();
    if (gl::ContextChanged(caches.generation)) caches.entries.clear();
    const Vector3 shadowDir = sun->Object().Forward();
    const float farRadius = dist * 0.5f;
    const float reach = CopyReach(cam);

    // The renderers that cast at all, for every cascade.
    std::vector<Renderer*> casting;
    for (Renderer* r : scene.FindObjectsOfType<Renderer>()) {
        if (!r->IsActiveAndEnabled() || r->ShadowCasting() == ShadowCastingMode::Off) continue;
        if (!cam.SeesLayer(r->Object().Layer())) continue;  // hidden layers cast no shadow either
        Mesh* mesh = r->DrawnMesh();
        if (!mesh || mesh->VertexCount() == 0) continue;
        casting.push_back(r);
    }

    auto& p = P();
    Shader* depth = nullptr;
    uint32_t program = 0, copyProgram = 0;
    Shader* copy = nullptr;
    if (gl::Active()) {
        const int w = res * cols, h = res * rows;
        if (!p.shadowMap || p.shadowMap->Width() != w || p.shadowMap->Height() != h)
            p.shadowMap = std::make_unique<RenderTexture>(w, h, false, 0, true);
        depth = Shader::Find("ShadowDepth");
        program = depth ? depth->Program({}) : 0;
        copy = cached ? Shader::Find("ShadowCopy") : nullptr;
        copyProgram = copy ? copy->Program({}) : 0;
    }
    g.cascades = cascades;
    g.shadowTexel = 1.0f / static_cast<float>(res);
    g.shadowStrength = sun->ShadowStrength();
    g.shadowBias = sun->ShadowBias() * 0.002f;

    for (int k = 0; k < cascades; ++k) {
        const bool farthest = k == cascades - 1;
        const float radius = farthest ? farRadius : dist * CascadeReach(cascades, k) * 0.5f;
        const Vector3 center = co.Position() + co.Forward() * radius;
        // Snap the centre to whole texels in light space so the shadow edges do not crawl.
        const float texel = 2.0f * radius / static_cast<float>(res);
        Vector3 lc = lightRotInv.MultiplyPoint3x4(center);
        lc.x = std::floor(lc.x / texel) * texel;
        lc.y = std::floor(lc.y / texel) * texel;
        float nearZ = lc.z - radius * 4.0f;
        const Matrix4x4 proj = Matrix4x4::Ortho(-radius, radius, -radius, radius, 0.0f, radius * 8.0f);

        // Casters: unless narrower than the small-object size in texels or its shadow cannot reach what the
        // camera sees within the cascade's reach (with two texels to spare for the filter).
        const float minCaster = Quality::SmallObjectPixels() * texel * 0.5f;
        const Matrix4x4 seen =
            farthest ? g.viewProj
                     : Matrix4x4::Perspective(cam.FieldOfView(), cam.Aspect(), cam.NearClipPlane(),
                                              std::min(cam.FarClipPlane(), radius * 2.0f)) *
                           g.view;
        const auto unseen = [&](Bounds b) {
            b.Expand(4.0f * texel);
            return Outside(seen, b, &shadowDir);
        };
        // The farthest cascade starts from the static casters' cache; what the cache holds: the volume's
        // orientation and grid, the copies' sizes, the layers seen and every static caster as it is now.
        const bool useCache = cached && farthest;
        uint64_t signature = 14695981039346656037ull;
        if (useCache) {
            for (auto v : {static_cast<float>(res), radius, Quality::SmallObjectPixels(), Quality::CoarsePixels(),
                           rot.x, rot.y, rot.z, rot.w})
                Fold(signature, v);
            Fold(signature, cam.CullingMask());
        }
        std::vector<const Renderer*> statics;
        std::vector<DrawItem> casters;
        // Decided below once the volume is placed; the casters' culling waits for it.
        std::vector<Renderer*> candidates;
        for (Renderer* r : casting) {
            Mesh* mesh = r->DrawnMesh();
            if (useCache && StaticCaster(*r, *mesh)) {
                const Renderer* cr = r;
                const uint64_t revision = mesh->Revision();
                const Matrix4x4 model = r->Object().LocalToWorldMatrix();
                Fold(signature, cr);
                Fold(signature, mesh);
                Fold(signature, revision);
                Fold(signature, model);
                statics.push_back(r);
                // In the cache from its depth copy; near the camera, where that is not the camera's copy, it
                // is drawn over it from the camera's.
                const Bounds wb = r->WorldBounds();
                const float casterRadius = wb.extents.Magnitude();
                if (wb.SqrDistance(co.Position()) > NearCaster * NearCaster) continue;
                if (DepthLevelFor(mesh, casterRadius, 1.0f / texel) ==
                    CoarseLevelFor(mesh, casterRadius, 1.0f / texel))
                    continue;
            }
            candidates.push_back(r);
        }
        // With the cache the volume starts where the cache's does, while that stays within a radius of its own.
        const float cacheRadius = radius * static_cast<float>(CacheScale),
                    slack = cacheRadius - radius + 0.5f * texel;
        bool inside = false;
        ShadowCache* cache = nullptr;
        if (useCache) {
            cache = &CacheFor(cam, signature, lc.x, lc.y, nearZ, slack, radius, inside);
            if (inside) nearZ = cache->nearZ;
        }
        const Vector3 eye = lightRot.MultiplyPoint3x4(Vector3(lc.x, lc.y, nearZ));
        const Matrix4x4 view = Matrix4x4::TRS(eye, rot, Vector3::One()).Inverse();
        const Matrix4x4 vp = proj * view;
        const int t = CascadeTile(cascades, k);
        const int tx = t % cols, ty = t / cols;
        g.cascadeMatrix[k] = bias * vp;
        g.cascadeTile[k] = Vector4(1.0f / static_cast<float>(cols), 1.0f / static_cast<float>(rows),
                                   static_cast<float>(tx) / static_cast<float>(cols),
                                   static_cast<float>(ty) / static_cast<float>(rows));
        // The same depth bias in metres in every cascade: the depth range is eight radii.
        g.cascadeBias[k] = g.shadowBias * farRadius / radius;
        if (farthest) {
            g.shadowViewProj = vp;
            g.shadowMatrix = bias * vp;
        }

        const auto cast = [&](DrawItem&& it) {
            P().stats.shadowTriangles += static_cast<int64_t>(IndexCount(it.ranges) / 3);
            casters.push_back(std::move(it));
        };
        for (Renderer* r : candidates) {
            Mesh* mesh = r->DrawnMesh();
            const Bounds wb = r->WorldBounds();
            const float casterRadius = wb.extents.Magnitude();
            if (Outside(vp, wb) || casterRadius < minCaster || unseen(wb)) continue;
            // Depth-only copies from NearCaster on: nearer, one shadow texel spans many pixels of the image.
            if (r->CoarseMesh()) {
                mesh = LodMesh(*r, mesh, wb, co.Position(), reach, false);
                // Near enough to be drawn whole: its farther clusters from the coarse copy, as the camera draws
                // them.
                if (NearWithCoarseCopy(*r, mesh)) {
                    const Matrix4x4 model = r->Object().LocalToWorldMatrix();
                    auto parts = PartsByCopy(
                        *r, *mesh, model, [&](const Bounds& b) { return !Outside(vp, b) && !unseen(b); },
                        co.Position(), reach);
                    for (MeshPart& part : parts) cast(CasterDraw(*r, part.mesh, model, std::move(part.ranges)));
                    if (!parts.empty()) continue;
                }
            } else if (wb.SqrDistance(co.Position()) > NearCaster * NearCaster)
                mesh = DepthLevelFor(mesh, casterRadius, 1.0f / texel);
            else
                mesh = CoarseLevelFor(mesh, casterRadius, 1.0f / texel);
            DrawItem it;
            if (CasterItem(*r, mesh, vp, unseen, it)) cast(std::move(it));
        }
        P().stats.shadowCasters += static_cast<int>(casters.size());
        if (!gl::Active()) continue;

        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);  // without it GL writes no depth
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_TRUE);
        if (cache && copyProgram && program && !inside) {
            // The static casters, over the cache's wider volume, with no regard to the camera's view.
            cache->x = lc.x;
            cache->y = lc.y;
            cache->nearZ = nearZ;
            cache->signature = signature;
            cache->valid = true;
            const int side = res * CacheScale;
            if (!cache->depth || cache->depth->Width() != side)
                cache->depth = std::make_unique<RenderTexture>(side, side, false, 0, true);
            // Read texel by texel, not compared.
            glBindTexture(GL_TEXTURE_2D, cache->depth->GlHandle());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            Graphics::CountGlCall(4);
            const Matrix4x4 cacheVp =
                Matrix4x4::Ortho(-cacheRadius, cacheRadius, -cacheRadius, cacheRadius, 0.0f, radius * 8.0f) *
                Matrix4x4::TRS(lightRot.MultiplyPoint3x4(Vector3(cache->x, cache->y, cache->nearZ)), rot,
                               Vector3::One())
                    .Inverse();
            const auto anywhere = [](const Bounds&) { return false; };
            std::vector<DrawItem> held;
            for (const Renderer* r : statics) {
                const Bounds wb = r->WorldBounds();
                if (Outside(cacheVp, wb) || wb.extents.Magnitude() < minCaster) continue;
                Mesh* mesh = DepthLevelFor(r->DrawnMesh(), wb.extents.Magnitude(), 1.0f / texel);
                DrawItem it;
                if (!CasterItem(*r, mesh, cacheVp, anywhere, it)) continue;
                P().stats.shadowTriangles += static_cast<int64_t>(IndexCount(it.ranges) / 3);
                held.push_back(std::move(it));
            }
            P().stats.shadowCasters += static_cast<int>(held.size());
            ++P().stats.shadowCacheBuilds;
            cache->depth->BindAsTarget();
            glClear(GL_DEPTH_BUFFER_BIT);
            glDepthFunc(GL_LEQUAL);
            glUseProgram(program);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(2.0f, 4.0f);
            UniformSetter u{*depth, program};
            u.M("_MatrixVP", cacheVp);
            DrawCasters(held, u);
            glDisable(GL_POLYGON_OFFSET_FILL);
            Graphics::CountGlCall(10);
        } else if (cache && !copyProgram) {
            cache->valid = false;
        }
        p.shadowMap->BindAsTarget();
        const int ox = tx * res, oy = ty * res;
        if (cascades > 1) {
            glViewport(ox, oy, res, res);
            glScissor(ox, oy, res, res);
            glEnable(GL_SCISSOR_TEST);
            Graphics::CountGlCall(3);
        }
        if (cache && cache->valid && copyProgram) {
            // The window of the cache this frame's volume covers, in whole texels (less the tile's origin:
            // the copy reads by the pixel's place in the atlas).
            const float wx = std::round((lc.x - cache->x) / texel) +
                             static_cast<float>(res * (CacheScale - 1)) * 0.5f - static_cast<float>(ox);
            const float wy = std::round((lc.y - cache->y) / texel) +
                             static_cast<float>(res * (CacheScale - 1)) * 0.5f - static_cast<float>(oy);
            BindEmptyVertexArray();
            glUseProgram(copyProgram);
            glDepthFunc(GL_ALWAYS);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, cache->depth->GlHandle());
            UniformSetter c{*copy, copyProgram};
            c.I("_CachedDepth", 0);
            c.V("_Window", Vector4(wx, wy, 0.0f, 0.0f));
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindTexture(GL_TEXTURE_2D, 0);
            Graphics::CountGlCall(10);
        } else {
            glClear(GL_DEPTH_BUFFER_BIT);
        }
        glDepthFunc(GL_LEQUAL);
        if (program) {
            glUseProgram(program);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(2.0f, 4.0f);
            UniformSetter u{*depth, program};
            u.M("_MatrixVP", vp);
            Graphics::CountGlCall(9);
            DrawCasters(casters, u);
            glDisable(GL_POLYGON_OFFSET_FILL);
            Graphics::CountGlCall();
        }
        if (cascades > 1) {
            glDisable(GL_SCISSOR_TEST);
            Graphics::CountGlCall();
        }
    }
    return true;
}

Mesh* SkyCube() {
    auto& p = P();
    if (!p.skyCube) {
        p.skyCube = std::make_unique<Mesh>("Sky");
        std::vector<Vector3> v = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        std::vector<uint32_t> i = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                   3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2};
        p.skyCube->SetVertices(v);
        p.skyCube->SetTriangles(std::span<const uint32_t>(i), 0, true);
    }
    return p.skyCube.get();
}

void DrawSkybox(const Globals& g) {
    Material* sky = RenderSettings::Skybox();
    if (!sky || !sky->GetShader()) return;
    DrawItem it;
    it.mesh = SkyCube();
    it.material = sky;
    it.model = Matrix4x4::Translate(g.cameraPos);
    Shader* shader = sky->GetShader();
    uint32_t program = shader->Program(sky->Keywords());
    if (!program || !it.mesh->BindForDraw()) return;
    glUseProgram(program);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    UniformSetter u{*shader, program};
    SetGlobals(u, g, it);
    SetMaterial(u, *sky, nullptr);
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
    glDepthMask(GL_TRUE);
    Graphics::CountGlCall(7);
}

}  // namespace

const RenderPipeline::FrameStats& RenderPipeline::LastFrame() {
    return P().stats;
}

void RenderPipeline::QueueDraw(const Mesh* mesh, const Matrix4x4& matrix, const Material* material, int layer,
                               Camera* camera, int subMesh) {
    if (!mesh || !material) return;
    P().immediates.push_back({mesh, matrix, material, layer, camera, subMesh});
}

std::vector<Camera*> RenderPipeline::OrderedCameras(Scene& scene) {
    std::vector<Camera*> cams;
    for (Camera* c : scene.FindObjectsOfType<Camera>())
        if (c->IsActiveAndEnabled()) cams.push_back(c);
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->Depth() < b->Depth(); });
    return cams;
}

void RenderPipeline::RenderCameras(Scene& scene) {
    P().stats = {};
    ++Caches().pass;
    std::vector<Camera*> cameras = OrderedCameras(scene);
    if (gl::Active()) {
        // The whole back buffer starts black (cameras clear their own viewports), or sky-coloured when no
        // camera renders at all.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, Screen::Width(), Screen::Height());
        Color empty = cameras.empty() ? Camera::DefaultBackground : Color::Black();
        glClearColor(empty.r, empty.g, empty.b, 1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Graphics::CountGlCall(6);
    }
    for (Camera* c : cameras) RenderCamera(*c, scene);
    P().immediates.clear();
    // Drop the images of cameras that are gone, and the held pictures of cameras no longer held.
    const std::vector<Camera*> all = scene.FindObjectsOfType<Camera>(true);
    const auto alive = [&](const Camera* c) { return std::find(all.begin(), all.end(), c) != all.end(); };
    for (auto* map : {&P().cameraImages, &P().cameraOutputs})
        for (auto it = map->begin(); it != map->end();) it = alive(it->first) ? std::next(it) : map->erase(it);
    auto& lastUsed = Caches().lastUsed;
    for (auto it = lastUsed.begin(); it != lastUsed.end();) it = alive(it->first) ? std::next(it) : lastUsed.erase(it);
    auto& held = P().held;
    for (auto it = held.begin(); it != held.end();)
        it = alive(it->first) && it->first->HoldsImage() ? std::next(it) : held.erase(it);
}

void RenderPipeline::RenderCamera(Camera& cam, Scene& scene) {
    auto& p = P();
    ++p.stats.cameras;
    Rect px = cam.PixelRect();
    if (px.width < 1 || px.height < 1) return;
    if (cam.HoldsImage() && gl::Active() && ShowHeld(cam, scene)) return;
    Globals g;
    g.view = cam.WorldToCameraMatrix();
    g.proj = cam.ProjectionMatrix();
    g.viewProj = g.proj * g.view;
    g.cameraPos = cam.Object().Position();
    Light* sun = FindSun(scene);
    if (sun) {
        g.hasSun = true;
        g.sunToLight = -sun->Object().Forward();
        Color c = sun->GetColor();
        g.sunColor = Color(c.r * sun->Intensity(), c.g * sun->Intensity(), c.b * sun->Intensity(), 1.0f);
    }
    std::vector<Light*> points;
    for (Light* l : scene.FindObjectsOfType<Light>())
        if (l->IsActiveAndEnabled() && l->Type() == LightType::Point) points.push_back(l);
    std::sort(points.begin(), points.end(), [&](Light* a, Light* b) {
        return (a->Object().Position() - g.cameraPos).SqrMagnitude() <
               (b->Object().Position() - g.cameraPos).SqrMagnitude();
    });
    for (Light* l : points) {
        if (g.pointCount == MaxPointLights) break;
        Vector3 pos = l->Object().Position();
        Color c = l->GetColor();
        g.pointPosRange[g.pointCount] = Vector4(pos.x, pos.y, pos.z, l->Range());
        g.pointColor[g.pointCount] =
            Vector4(c.r * l->Intensity(), c.g * l->Intensity(), c.b * l->Intensity(), 1.0f);
        ++g.pointCount;
    }

    std::vector<DrawItem> items;
    Collect(cam, scene, g.viewProj, items);
    g.shadows = RenderShadowMap(cam, scene, sun, g);
    // What lies wholly outside the shadow map's volume is lit as if unshadowed.
    for (DrawItem& it : items)
        it.shadowless = !g.shadows || !it.receiveShadows || Outside(g.shadowViewProj, it.bounds);
    // A software renderer holds the first draw that samples the shadow map until the map is rasterised: with
    // the hand-over on, the opaque draws it cannot fall on go first to fill that wait.
    SortItems(items, g.shadows && Quality::FlushTriangles() > 0);

    cam.lastDrawn_.clear();
    std::unordered_set<const Renderer*> seen;
    for (const DrawItem& it : items)
        if (it.renderer && seen.insert(it.renderer).second) cam.lastDrawn_.push_back(it.renderer);
    cam.lastDrawCalls_ = static_cast<int>(items.size());
    cam.lastFrame_ = Time::FrameCount();
    p.stats.drawCalls += static_cast<int>(items.size());
    for (const DrawItem& it : items)
        if (it.mesh != nullptr) p.stats.triangles += static_cast<int64_t>(DrawnIndices(it) / 3);
    if (!gl::Active()) return;

    // Where this camera draws: its own image when it post-processes, else the target at its viewport.
    RenderTexture* image = nullptr;
    int vx = static_cast<int>(px.x), vy = static_cast<int>(px.y), vw = static_cast<int>(px.width),
        vh = static_cast<int>(px.height);
    // Drawn smaller and stretched onto the viewport at a render scale under 1; without a post-process the
    // smaller picture keeps the target's 8-bit colour.
    const float scale = Quality::DrawnScale();
    const int iw = scale < 1.0f ? std::max(1, static_cast<int>(std::lround(vw * scale))) : vw;
    const int ih = scale < 1.0f ? std::max(1, static_cast<int>(std::lround(vh * scale))) : vh;
    if (cam.HasPostProcess() || iw != vw || ih != vh) {
        int samples = cam.AllowMsaa() ? Quality::Samples() : 0;
        const bool hdr = cam.HasPostProcess() && cam.AllowHdr();
        auto& img = p.cameraImages[&cam];
        if (!img || img->Width() != iw || img->Height() != ih || img->IsHdr() != hdr || img->MsaaSamples() != samples)
            img = std::make_unique<RenderTexture>(iw, ih, hdr, samples);
        image = img.get();
        image->BindAsTarget();
        glDisable(GL_SCISSOR_TEST);
    } else {
        BindCameraTarget(cam);
        glViewport(vx, vy, vw, vh);
        glScissor(vx, vy, vw, vh);
        glEnable(GL_SCISSOR_TEST);
    }
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    Color bg = cam.BackgroundColor();
    glClearColor(bg.r, bg.g, bg.b, bg.a);
    switch (cam.ClearFlags()) {
        case CameraClearFlags::Skybox:
        case CameraClearFlags::SolidColor:
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Depth:
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Nothing:
            break;
    }
    Graphics::CountGlCall(10);
    BindDefaults();
    bool skyDrawn = cam.ClearFlags() != CameraClearFlags::Skybox;
    const size_t flushTriangles = static_cast<size_t>(Quality::FlushTriangles());
    size_t sinceFlush = 0;
    // Handed over in parts, the sky goes first: the first part is rasterised while the rest is set up, where
    // the last would hold up the picture. It lies on the far plane and writes no depth: what is drawn over it
    // shows as before.
    if (!skyDrawn && flushTriangles > 0) {
        DrawSkybox(g);
        skyDrawn = true;
    }
    for (const DrawItem& it : items) {
        if (!skyDrawn && it.queue > RenderQueue::AlphaTest + 50) {
            DrawSkybox(g);
            skyDrawn = true;
        }
        DrawItemGl(it, g);
        if (flushTriangles == 0 || it.mesh == nullptr) continue;
        sinceFlush += DrawnIndices(it) / 3;
        if (sinceFlush >= flushTriangles) {
            glFlush();
            Graphics::CountGlCall();
            ++p.stats.flushes;
            sinceFlush = 0;
        }
    }
    if (!skyDrawn) DrawSkybox(g);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    Graphics::CountGlCall(3);

    if (image) {
        image->Resolve();
        RenderTexture* picture = image;
        if (cam.HasPostProcess()) {
            auto& out = p.cameraOutputs[&cam];
            if (!out || out->Width() != iw || out->Height() != ih || out->IsHdr() != cam.AllowHdr())
                out = std::make_unique<RenderTexture>(iw, ih, cam.AllowHdr(), 0);
            cam.GetPostProcess()(*image, *out);
            picture = out.get();
        }
        // The hook's output (or the smaller picture) onto the camera's viewport of the target.
        BindCameraTarget(cam);
        glViewport(vx, vy, vw, vh);
        Graphics::CountGlCall(2);
        Blit(picture, nullptr, nullptr);
    }
    if (cam.HoldsImage()) KeepHeld(cam, scene);
}

namespace {
// A held picture lasts at most this long: whatever else it shows (an object moved, a material changed) is
// at most this old.
constexpr double HeldSeconds = 1.0;

// The camera's pose to a millimetre and a ten-thousandth of its rotation, so that a camera settling on its
// place does not draw anew for every last rounding.
uint64_t HeldView(const Camera& cam) {
    uint64_t hash = 14695981039346656037ull;
    const Vector3 at = cam.Object().Position();
    const Quaternion turn = cam.Object().Rotation();
    for (float v : {at.x * 1000.0f, at.y * 1000.0f, at.z * 1000.0f, turn.x * 1e4f, turn.y * 1e4f, turn.z * 1e4f,
                    turn.w * 1e4f})
        Fold(hash, std::lround(v));
    for (float v : {cam.FieldOfView(), cam.Aspect(), cam.NearClipPlane(), cam.FarClipPlane(), Quality::DrawnScale()})
        Fold(hash, v);
    Fold(hash, cam.CullingMask());
    for (char c : Quality::Describe()) Fold(hash, c);
    return hash;
}
}  // namespace

bool RenderPipeline::ShowHeld(Camera& cam, Scene& scene) {
    auto& p = P();
    auto it = p.held.find(&cam);
    const Rect px = cam.PixelRect();
    if (it == p.held.end() || !it->second.image || it->second.revision != scene.Revision() ||
        it->second.image->Width() != static_cast<int>(px.width) ||
        it->second.image->Height() != static_cast<int>(px.height) || it->second.view != HeldView(cam) ||
        Time::UnscaledTime() - it->second.drawnAt >= HeldSeconds)
        return false;
    BindCameraTarget(cam);
    glDisable(GL_SCISSOR_TEST);
    glViewport(static_cast<int>(px.x), static_cast<int>(px.y), static_cast<int>(px.width),
               static_cast<int>(px.height));
    Graphics::CountGlCall(3);
    Blit(it->second.image.get(), nullptr, nullptr);
    cam.lastFrame_ = Time::FrameCount();
    ++p.stats.heldImages;
    return true;
}

void RenderPipeline::KeepHeld(Camera& cam, Scene& scene) {
    const Rect px = cam.PixelRect();
    const int vx = static_cast<int>(px.x), vy = static_cast<int>(px.y), vw = static_cast<int>(px.width),
              vh = static_cast<int>(px.height);
    auto& held = P().held[&cam];
    if (!held.image || held.image->Width() != vw || held.image->Height() != vh)
        held.image = std::make_unique<RenderTexture>(vw, vh, false, 0);
    // Copy what the camera just drew from its target into the held picture.
    GLint drawn = 0;
    if (cam.TargetTexture()) {
        cam.TargetTexture()->BindAsTarget();
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawn);
    }
    held.image->BindAsTarget();
    GLint into = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &into);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(into));
    glBlitFramebuffer(vx, vy, vx + vw, vy + vh, 0, 0, vw, vh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glViewport(vx, vy, vw, vh);
    Graphics::CountGlCall(8);
    held.revision = scene.Revision();
    held.view = HeldView(cam);
    held.drawnAt = Time::UnscaledTime();
}

void RenderPipeline::Blit(Texture* src, RenderTexture* dst, Material* material) {
    if (!gl::Active() || !src) return;
    Shader* shader = material ? material->GetShader() : Shader::Find("Blit");
    if (!shader) return;
    uint32_t program = shader->Program(material ? material->Keywords() : std::set<std::string>{});
    if (!program) return;
    if (dst) dst->BindAsTarget();  // else: the caller's target and viewport
    BindEmptyVertexArray();
    glUseProgram(program);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
    UniformSetter u{*shader, program};
    if (material) SetMaterial(u, *material, nullptr);
    uint32_t h = src->GlHandle();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, h);
    u.I("_MainTex", 0);
    u.V("_MainTex_TexelSize", Vector4(1.0f / src->Width(), 1.0f / src->Height(),
                                      static_cast<float>(src->Width()), static_cast<float>(src->Height())));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    Graphics::CountGlCall(14);
}

void RenderPipeline::ReleaseGpuObjects() {
    auto& p = P();
    p.cameraImages.clear();
    p.cameraOutputs.clear();
    p.held.clear();
    p.shadowMap.reset();
    Caches() = ShadowCaches{};
    p.dummyShadow.reset();
    p.blackCube.reset();
    p.skyCube.reset();
    if (gl::ContextChanged(p.generation)) p.emptyVao = 0;
    gl::DeleteVertexArray(p.emptyVao);
}

void Graphics::DrawMesh(const Mesh* mesh, const Matrix4x4& matrix, const Material* material, int layer,
                        Camera* camera, int subMesh) {
    RenderPipeline::QueueDraw(mesh, matrix, material, layer, camera, subMesh);
}

void Graphics::Blit(Texture* src, RenderTexture* dst, Material* material) {
    RenderPipeline::Blit(src, dst, material);
}

}  // namespace engine
