#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math/vector3.h"
#include "engine/render/cubemap.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture2d.h"

namespace engine {

class Camera;
class ParticleSystem;
class Scene;
class SceneObject;

// The renderer demo: lit boxes on a textured ground, a transparent quad, a particle burst, a 3D label,
// a sun with shadows, a point light, linear fog, and two cameras (the second, an inset at the top right,
// does not see layer 9). Owns the meshes, materials and textures it made.
class RenderDemoScene {
public:
    static constexpr int Width = 1600;
    static constexpr int Height = 900;
    static constexpr int HiddenLayer = 9;

    RenderDemoScene() = default;
    ~RenderDemoScene();
    RenderDemoScene(const RenderDemoScene&) = delete;
    RenderDemoScene& operator=(const RenderDemoScene&) = delete;

    void Build(Scene& scene);
    // Destroys the scene objects and frees the meshes, materials and textures.
    void Teardown(Scene& scene);

    Camera* mainCamera = nullptr;
    Camera* insetCamera = nullptr;
    SceneObject* boxA = nullptr;       // red, casts the probed shadow
    SceneObject* boxB = nullptr;       // blue, behind the transparent quad
    SceneObject* hiddenBox = nullptr;  // yellow, layer 9
    SceneObject* glassQuad = nullptr;  // transparent green
    SceneObject* ground = nullptr;
    ParticleSystem* particles = nullptr;

    // World points the pixel checks look at.
    static constexpr Vector3 ShadowProbe{1.5f, 0.0f, 2.5f};
    static constexpr Vector3 LitProbe{-2.5f, 0.0f, 2.5f};
    static constexpr Vector3 FarProbe{0.0f, 0.0f, 150.0f};
    static constexpr Vector3 GlassOverBoxB{-4.5f, 1.2f, 2.5f};
    static constexpr Vector3 BoxBBeside{-3.4f, 1.1f, 3.0f};

    // One line per object: name, layer, active, position, drawn by which cameras (after a frame).
    std::string StateSummary(Scene& scene) const;

private:
    std::vector<std::unique_ptr<Mesh>> meshes_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<std::unique_ptr<Texture2D>> textures_;
    std::vector<std::unique_ptr<Cubemap>> cubemaps_;
};

}  // namespace engine
