/*
 * Builds one cube mesh and one material on first use and hands the same two to the cubes it
 * creates. Function-local statics own them until the program ends, so callers must not delete the
 * returned pointers. A change made through either pointer shows on all objects that share it.
 */
#include "engine/render/primitive.h"

#include <memory>
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

Mesh* Primitive::CubeMesh() {
    static std::unique_ptr<Mesh> cube = [] {
        std::vector<Vector3> pos, nrm;
        std::vector<Vector2> uv;
        std::vector<uint32_t> idx;
        // Each face: outward normal n and up v; corners clockwise seen from outside.
        const Vector3 faces[6][2] = {{{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
                                     {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
                                     {{0, 1, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, -1}}};
        for (const auto& f : faces) {
            // For the face n = (0, 0, -1) with up (0, 1, 0), the cross product gives right = (1,
            // 0, 0), so the first corner c - r + v is (-0.5, 0.5, -0.5), the top left seen from
            // outside.
            Vector3 n = f[0], v = f[1] * 0.5f, r = Vector3::Cross(f[1], -n) * 0.5f, c = n * 0.5f;
            auto base = static_cast<uint32_t>(pos.size());
            pos.insert(pos.end(), {c - r + v, c + r + v, c + r - v, c - r - v});
            // Corners are not shared between faces, because each face needs its own normal for
            // hard edges: 6 faces of 4 make 24 vertices.
            nrm.insert(nrm.end(), 4, n);
            uv.insert(uv.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        auto m = std::make_unique<Mesh>("Cube");
        m->SetVertices(pos);
        m->SetNormals(nrm);
        m->SetUvs(uv);
        m->SetTriangles(std::span<const uint32_t>(idx));
        // Comes last because tangents are worked out from the triangles, UVs and normals set
        // above.
        m->RecalculateTangents();
        return m;
    }();
    return cube.get();
}

Material* Primitive::DefaultMaterial() {
    static std::unique_ptr<Material> material = [] {
        auto m = std::make_unique<Material>(Shader::Find("BasePBR"));
        m->SetName("Default-Material");
        m->SetFloat("_Glossiness", 0.5f);
        return m;
    }();
    return material.get();
}

SceneObject* Primitive::CreateCube(Scene& scene, std::string name) {
    SceneObject* o = scene.CreateObject(std::move(name));
    // The filter gets the shared mesh itself, not a copy. Use Clone for a cube whose geometry is
    // to be changed alone.
    o->AddComponent<MeshFilter>(CubeMesh());
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(DefaultMaterial());
    return o;
}

}  // namespace engine
