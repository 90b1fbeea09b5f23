#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/matrix4x4.h"

namespace engine {

class Camera;
class Material;
class Mesh;
class RenderTexture;
class Renderer;
class Scene;
class Texture;

// Renders the scene's cameras in depth order: the sun's shadow map, opaque draws front to back, the skybox,
// transparent draws back to front, the immediate draws, then the camera's post-process hook. On the null
// device the same culling and sorting run and are recorded on the cameras, without GL calls.
class RenderPipeline {
public:
    struct FrameStats {
        int cameras = 0;
        int drawCalls = 0;  // would-be draw calls on the null device
        int64_t triangles = 0;  // of those draw calls
        int shadowCasters = 0;
        int64_t shadowTriangles = 0;  // drawn by those casters
        int shadowCacheBuilds = 0;    // static casters drawn anew into the cached depth (see Quality)
        int immediateDraws = 0;
        int heldImages = 0;  // cameras that showed their held picture
        int flushes = 0;     // hand-overs to GL inside camera passes (Quality::FlushTriangles)
    };

    static void RenderCameras(Scene& scene);
    static void RenderCamera(Camera& camera, Scene& scene);
    // The cameras that would render, in order (enabled, active, lowest depth first).
    static std::vector<Camera*> OrderedCameras(Scene& scene);
    static const FrameStats& LastFrame();

    // Queues one mesh draw for the next render of a camera (null = every camera), as Graphics::DrawMesh.
    static void QueueDraw(const Mesh* mesh, const Matrix4x4& matrix, const Material* material, int layer,
                          Camera* camera, int subMesh);
    // Draws src into dst (null = the current screen viewport) through material's shader (null = a copy).
    static void Blit(Texture* src, RenderTexture* dst, Material* material);
    static void ReleaseGpuObjects();

private:
    // A held camera's picture onto its viewport; false when it must draw anew.
    static bool ShowHeld(Camera& camera, Scene& scene);
    static void KeepHeld(Camera& camera, Scene& scene);
};

}  // namespace engine
