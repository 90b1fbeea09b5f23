#pragma once

#include <string>

namespace engine {

class Material;
class Mesh;
class Scene;
class SceneObject;

// Ready-made shapes: a scene object with a shared 1 m mesh and the default lit material.
class Primitive {
public:
    // An object with a MeshFilter (the shared cube) and a MeshRenderer (the default material).
    static SceneObject* CreateCube(Scene& scene, std::string name = "Cube");
    // A 1 m cube centred on the origin with normals, UVs and tangents (owned by the renderer).
    static Mesh* CubeMesh();
    // White "BasePBR" (owned by the renderer).
    static Material* DefaultMaterial();
};

}  // namespace engine
