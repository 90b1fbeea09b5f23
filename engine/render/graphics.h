#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Camera;
class Material;
class Mesh;
class RenderTexture;
class Texture;
struct Matrix4x4;

enum class GraphicsDeviceType { Null, OpenGLCore };

// Kinds of GL objects the device accounts for.
enum class GlObjectKind { Texture, Buffer, VertexArray, Shader, Program, Framebuffer, Renderbuffer, Count };

// The active graphics device: the GL 3.3 core context of the window, or the null device that keeps
// every object's state and makes no GL call. Tracks live GL objects per kind so tests can see leaks.
class Graphics {
public:
    static GraphicsDeviceType DeviceType();
    static bool IsNullDevice() {
        return DeviceType() == GraphicsDeviceType::Null;
    }  // The graphics device (the GL renderer string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"), or
    // "Null Device".
    static std::string DeviceName();
    // True when the GL renderer is a software rasteriser (its name holds llvmpipe, softpipe or swrast).
    static bool IsSoftwareRenderer();
    // The graphics API in use: "OpenGLCore" or "Null".
    static std::string ApiName();

    // Live GL objects of a kind (always 0 on the null device).
    static int LiveGlObjects(GlObjectKind kind);
    static int TotalLiveGlObjects();
    // GL work items issued since start-up (uploads, draws, state changes); stays 0 on the null device.
    static int64_t GlCallCount();
    // Changes whenever a GL context is made or closed; GL names from an earlier one are dead.
    static int ContextGeneration();

    // Draws a mesh for one camera only (or for every camera when camera is null) during the next
    // render of that camera: identity-free world matrix, layer 0, no shadows.
    static void DrawMesh(const Mesh* mesh, const Matrix4x4& matrix, const Material* material, int layer = 0,
                         Camera* camera = nullptr, int subMesh = 0);

    // Draws src over dst (null = the current target and viewport) through the material's shader
    // (null = a plain copy). For post-process hooks.
    static void Blit(Texture* src, RenderTexture* dst, Material* material = nullptr);

    // Device internals (window and GL backend).
    static void SetDevice(GraphicsDeviceType type, std::string name);
    static void TrackCreated(GlObjectKind kind, int count = 1);
    static void TrackDeleted(GlObjectKind kind, int count = 1);
    static void CountGlCall(int count = 1);
};

}  // namespace engine
