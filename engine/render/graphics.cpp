/*
 * Holds the state of the one graphics device in file-level variables shared by the whole program.
 * SetDevice replaces the device and raises the generation, which owners of GL names compare with
 * the one they recorded to learn that their names are dead. The live counts restart with each new
 * context, while the call count runs on.
 */
#include "engine/render/graphics.h"

#include <array>

namespace engine {
namespace {
GraphicsDeviceType deviceType = GraphicsDeviceType::Null;
std::string deviceName = "Null Device";
std::array<int, static_cast<size_t>(GlObjectKind::Count)> live{};
int64_t glCalls = 0;
int generation = 0;
}  // namespace

GraphicsDeviceType Graphics::DeviceType() {
    return deviceType;
}
std::string Graphics::DeviceName() {
    return deviceName;
}
bool Graphics::IsSoftwareRenderer() {
    if (deviceType != GraphicsDeviceType::OpenGLCore) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (deviceName.find(name) != std::string::npos) return true;
    return false;
}
std::string Graphics::ApiName() {
    return deviceType == GraphicsDeviceType::OpenGLCore ? "OpenGLCore" : "Null";
}

int Graphics::LiveGlObjects(GlObjectKind kind) {
    return live[static_cast<size_t>(kind)];
}
int Graphics::TotalLiveGlObjects() {
    int n = 0;
    for (int v : live) n += v;
    return n;
}
int64_t Graphics::GlCallCount() {
    return glCalls;
}
int Graphics::ContextGeneration() {
    return generation;
}
void Graphics::SetDevice(GraphicsDeviceType type, std::string name) {
    // Going from OpenGL to OpenGL also counts as a new context; setting Null over Null changes no
    // generation.
    if (type != deviceType || type == GraphicsDeviceType::OpenGLCore) {
        ++generation;  // the objects of the previous context went with it
        live.fill(0);
    }
    deviceType = type;
    deviceName = std::move(name);
}
void Graphics::TrackCreated(GlObjectKind kind, int count) {
    live[static_cast<size_t>(kind)] += count;
}
// Names from an earlier context must not be reported here: their count was already zeroed, so it
// would turn negative.
void Graphics::TrackDeleted(GlObjectKind kind, int count) {
    live[static_cast<size_t>(kind)] -= count;
}
void Graphics::CountGlCall(int count) {
    glCalls += count;
}

}  // namespace engine
