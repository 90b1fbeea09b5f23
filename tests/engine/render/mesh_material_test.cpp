/*
 * Checks how meshes store and refuse vertex and index data, and how materials turn float
 * properties into render state, copy themselves and swap shaders. The mesh tests fill vertices
 * before triangles, since indices are judged against the vertices already there. Filters and
 * materials hold plain references to meshes and textures, so two tests destroy the target first
 * and then expect null. Log quieting is shared by the whole process, so the test that uses it must
 * switch it back.
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"

using namespace engine;

namespace {
// The smallest valid mesh: three vertices and one triangle, owned by the caller. Vertices go in
// first because an index is accepted only if its vertex exists.
std::unique_ptr<Mesh> Triangle() {
    auto m = std::make_unique<Mesh>("tri");
    std::vector<Vector3> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    m->SetVertices(v);
    std::vector<uint32_t> i = {0, 1, 2};
    m->SetTriangles(std::span<const uint32_t>(i));
    return m;
}
}  // namespace

TEST(Mesh, ArraysBoundsSubMeshesAndClone) {
    Mesh m("quad");
    std::vector<Vector3> v = {{-1, 0, -2}, {1, 0, -2}, {1, 3, 2}, {-1, 3, 2}};
    m.SetVertices(v);
    // One colour for each of the four vertices; a per-vertex array of another length is refused.
    std::vector<Color32> c(4, Color32{10, 20, 30, 40});
    m.SetColors32(c);
    m.SetSubMeshCount(2);
    std::vector<uint32_t> a = {0, 1, 2}, b = {0, 2, 3};
    // Sub-meshes lie one after the other in the full index list: 0 takes entries 0 to 2, so 1
    // starts at entry 3 and also counts 3.
    m.SetTriangles(std::span<const uint32_t>(a), 0);
    m.SetTriangles(std::span<const uint32_t>(b), 1);
    EXPECT_EQ(m.SubMeshCount(), 2);
    EXPECT_EQ(m.AllTriangles(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    size_t first = 0, count = 0;
    m.SubMeshRange(1, first, count);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 3u);
    // No call to recalculate comes before this: the bounds already follow from the vertices that
    // were set.
    EXPECT_EQ(m.GetBounds().Min(), Vector3(-1, 0, -2));
    EXPECT_EQ(m.GetBounds().Max(), Vector3(1, 3, 2));

    auto clone = m.Clone();
    EXPECT_EQ(clone->Vertices(), m.Vertices());
    EXPECT_EQ(clone->Colors32(), m.Colors32());
    EXPECT_EQ(clone->Triangles(1), m.Triangles(1));
    // Four vertices again, so the clone's four colours still fit and stay.
    std::vector<Vector3> moved = {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {5, 6, 5}};
    clone->SetVertices(moved);
    EXPECT_EQ(m.Vertices()[0], Vector3(-1, 0, -2));  // independent copy
    EXPECT_EQ(clone->Colors32().size(), 4u);         // same count: kept
}

// Each refused call must leave the mesh as it was, so the triangles from the helper serve as the
// reference throughout.
TEST(Mesh, RefusesBadIndicesAndMismatchedArrays) {
    Log::SetQuiet(true);
    auto m = Triangle();
    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    std::vector<uint32_t> outOfRange = {0, 1, 3};
    m->SetTriangles(std::span<const uint32_t>(outOfRange));
    EXPECT_EQ(m->Triangles(), (std::vector<uint32_t>{0, 1, 2}));
    // Two indices do not make a whole triangle.
    std::vector<uint32_t> notTriangles = {0, 1};
    m->SetTriangles(std::span<const uint32_t>(notTriangles));
    EXPECT_EQ(m->Triangles().size(), 3u);
    // Two coordinates for three vertices: the array is dropped whole, not padded.
    std::vector<Vector2> uvs(2);
    m->SetUvs(uvs);
    EXPECT_TRUE(m->Uvs().empty());
    std::vector<int> negative = {0, -1, 2};
    m->SetTriangles(std::span<const int>(negative));
    EXPECT_EQ(m->Triangles().size(), 3u);
    // EXPECT failures carry on to this line; an ASSERT above would return early and leave the log
    // quiet for later tests.
    Log::SetQuiet(false);
}

TEST(Mesh, NormalsFaceTheClockwiseFront) {
    // Seen from -Z (a camera looking along +Z), (0,0) -> (0,1) -> (1,0) runs clockwise: the front faces -Z.
    auto m = Triangle();
    // The edges from the first vertex are (0,1,0) and (1,0,0); their cross product in that order
    // is (0,0,-1).
    m->RecalculateNormals();
    EXPECT_EQ(m->Normals()[0], Vector3(0, 0, -1));
}

TEST(Mesh, FilterReadsNullOnceTheMeshIsDestroyed) {
    auto m = Triangle();
    MeshFilter f(m.get());
    EXPECT_EQ(f.SharedMesh(), m.get());
    // The filter does not own the mesh, so it must notice the destruction rather than hand out a
    // dangling pointer.
    m.reset();
    EXPECT_EQ(f.SharedMesh(), nullptr);
}

TEST(Material, BlendQueueAndStateFromProperties) {
    Shader* lit = Shader::Find("BasePBR");
    // Stops the test here, as the materials below are built on this shader.
    ASSERT_NE(lit, nullptr);
    struct Case {
        float dstBlend;  // < 0: unset
        int queue;
        BlendFactor src, dst;
    } cases[] = {
        {-1, RenderQueue::Geometry, BlendFactor::One, BlendFactor::Zero},
        {1, RenderQueue::Transparent, BlendFactor::SrcAlpha, BlendFactor::One},
        {10, RenderQueue::Transparent, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
        {0, RenderQueue::Geometry, BlendFactor::SrcAlpha, BlendFactor::Zero},
    };
    for (const Case& c : cases) {
        Material m(lit);
        // Unset and 0 are different cases: both stay in the geometry queue, but unset gives a
        // source factor of One and 0 gives SrcAlpha.
        if (c.dstBlend >= 0) m.SetFloat("_DstBlend", c.dstBlend);
        EXPECT_EQ(m.RenderQueueValue(), c.queue) << c.dstBlend;
        EXPECT_EQ(m.SrcBlend(), c.src) << c.dstBlend;
        EXPECT_EQ(m.DstBlend(), c.dst) << c.dstBlend;
    }
    Material explicitQueue(lit);
    // An explicit queue beats the derived one even when the blend property is set afterwards: 2450
    // stays, although a blend of 10 alone would give Transparent.
    explicitQueue.SetRenderQueue(2450);
    explicitQueue.SetFloat("_DstBlend", 10);
    EXPECT_EQ(explicitQueue.RenderQueueValue(), 2450);

    Material transparent(Shader::Find("UnlitTransparent"));
    EXPECT_TRUE(transparent.IsTransparent());
    EXPECT_FALSE(transparent.ZWrite());
    // Float properties on the material override the state that comes with the shader.
    transparent.SetFloat("_ZWrite", 1);
    transparent.SetFloat("_Cull", 0);
    EXPECT_TRUE(transparent.ZWrite());
    EXPECT_EQ(transparent.Cull(), CullMode::Off);
}

TEST(Material, CopyKeepsPropertiesAndShaderSwapKeepsThem) {
    // Declared before the materials, so it is destroyed after them.
    Texture2D tex(2, 2);
    Material a(Shader::Find("BasePBR"));
    a.SetMainColor({0.1f, 0.2f, 0.3f, 1});
    a.SetFloat("_Glossiness", 0.7f);
    a.SetMainTexture(&tex);
    a.SetTextureScale("_MainTex", {4, 2});
    a.EnableKeyword("_EMISSION");
    Material b(a);
    EXPECT_EQ(b.GetShader(), a.GetShader());
    EXPECT_EQ(b.GetMainColor(), Color(0.1f, 0.2f, 0.3f, 1));
    EXPECT_FLOAT_EQ(b.GetFloat("_Glossiness"), 0.7f);
    EXPECT_EQ(b.MainTexture(), &tex);
    EXPECT_EQ(b.GetTextureScale("_MainTex"), Vector2(4, 2));
    EXPECT_TRUE(b.IsKeywordEnabled("_EMISSION"));
    // Values and keywords are copied, so changes to b must not show in a; the texture is shared by
    // pointer.
    b.SetFloat("_Glossiness", 0.1f);
    EXPECT_FLOAT_EQ(a.GetFloat("_Glossiness"), 0.7f);
    b.DisableKeyword("_EMISSION");
    EXPECT_FALSE(b.IsKeywordEnabled("_EMISSION"));
    EXPECT_TRUE(a.IsKeywordEnabled("_EMISSION"));

    // Property values belong to the material, not to the shader, so the colour outlives the swap.
    b.SetShader(Shader::Find("Unlit"));
    EXPECT_EQ(b.GetShader()->Name(), "Unlit");
    EXPECT_EQ(b.GetMainColor(), Color(0.1f, 0.2f, 0.3f, 1));
    b.SetShader(nullptr);  // ignored
    EXPECT_EQ(b.GetShader()->Name(), "Unlit");
    EXPECT_EQ(Material(Shader::Find("Unlit")).GetMainColor(), Color::White());  // unset _Color is white
}

TEST(Material, TextureReferenceReadsNullAfterDestroy) {
    auto tex = std::make_unique<Texture2D>(2, 2);
    tex->SetName("Authored Grass");
    Material m(Shader::Find("BasePBR"));
    m.SetMainTexture(tex.get());
    ASSERT_EQ(m.MainTexture()->Name(), "Authored Grass");
    tex.reset();
    EXPECT_EQ(m.MainTexture(), nullptr);
    MaterialPropertyBlock block;
    block.SetColor("_Color", Color::Red());
    EXPECT_EQ(block.GetColor("_Color"), Color::Red());
    EXPECT_FALSE(block.IsEmpty());
    block.Clear();
    EXPECT_TRUE(block.IsEmpty());
}
