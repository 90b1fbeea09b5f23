/*
 * Brings up either a GL window or the null device, then drives rendering through hooks run by the
 * frame loop. Within a frame the cameras are drawn first, then the batched GUI, then pending
 * captures are taken and the window is swapped. The Render hook stores a start time that the last
 * Present hook turns into the frame's cost. Stop removes the hooks and frees GL objects while the
 * context still exists, after which Start can run again.
 */
#include "engine/render/render_system.h"

#include "engine/render/gl_util.h"

#include <epoxy/gl.h>

#include <chrono>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/core/main_loop.h"
#include "engine/core/time.h"
#include "engine/platform/screen.h"
#include "engine/platform/window.h"
#include "engine/render/graphics.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/screen_capture.h"
#include "engine/render/shader.h"
#include "engine/render/sprite_batch.h"

namespace engine {
namespace {
bool started = false;
std::vector<int> hooks;
// The vsync count last handed to the window; -1 means none yet, so the first presented frame
// applies the current one.
int vsyncApplied = -1;
std::chrono::steady_clock::time_point renderStart;
}  // namespace

bool RenderSystem::Start(const Options& o) {
    // A repeated call opens nothing and ignores its options; it only reports whether the window is
    // open. A start that fell back to the null device counts as started too.
    if (started) return Window::IsOpen();
    started = true;
    bool gl = false;
    if (!o.forceHeadless && !App::IsHeadless()) {
        Window::Settings s;
        s.title = o.title;
        s.width = o.width;
        s.height = o.height;
        s.hidden = o.hidden;
        s.msaaSamples = Quality::Samples();
        gl = Window::Open(s);
    }
    if (gl) {
        // The renderer name comes from glGetString, which needs the context that Window::Open has
        // just made.
        Graphics::SetDevice(GraphicsDeviceType::OpenGLCore,
                            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        Log::Info("Graphics: " + Graphics::DeviceName());
    } else {
        Graphics::SetDevice(GraphicsDeviceType::Null, "Null Device");
        // No window supplies a size here, so the requested one becomes the screen size.
        Screen::SetSize(o.width, o.height);
    }
    hooks.push_back(
        FrameHooks::Add(FramePhase::Render, 0, [](Scene& scene) {
            renderStart = std::chrono::steady_clock::now();
            RenderPipeline::RenderCameras(scene);
            // The cameras' pictures start drawing while the interface is laid out (a software renderer
            // rasterises on threads of its own).
            if (gl::Active()) glFlush();
        }));
    // The GUI pass runs at lower orders and fills the batch; this draws it over the cameras.
    hooks.push_back(FrameHooks::Add(FramePhase::Gui, 1000,
                                    [](Scene&) { SpriteBatch::Flush(Screen::Width(), Screen::Height()); }));
    // Captures run at order 0, before the swap at order 100, because the back buffer's contents
    // are undefined after a swap.
    hooks.push_back(FrameHooks::Add(FramePhase::Present, 0, [](Scene&) { ScreenCapture::ProcessPending(); }));
    hooks.push_back(FrameHooks::Add(FramePhase::Present, 100, [](Scene&) {
        if (!Window::IsOpen()) return;
        if (Time::VSyncCount() != vsyncApplied) {
            vsyncApplied = Time::VSyncCount();
            // Vsync counts as honoured only when the window accepted the setting and the count is
            // above zero; a count of 0 reports false even if accepted.
            MainLoop::SetVSyncHonoured(Window::SetVSync(vsyncApplied) && vsyncApplied > 0);
        }
        Window::SwapBuffers();
        // From the cameras to the picture on screen, for the frame budget.
        Quality::FrameDrawn(
            std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - renderStart).count());
    }));
    return gl;
}

void RenderSystem::Stop() {
    if (!started) return;
    // The hooks go first, so no later frame can draw with objects released below.
    for (int id : hooks) FrameHooks::Remove(id);
    hooks.clear();
    if (Window::IsOpen()) {
        // GL names can only be deleted while their context is current, so all releases come before
        // Window::Close.
        RenderPipeline::ReleaseGpuObjects();
        SpriteBatch::ReleaseGpuObjects();
        for (Shader* s : Shader::Loaded()) s->ReleaseGpuObjects();
        Graphics::SetDevice(GraphicsDeviceType::Null, "Null Device");
        Window::Close();
    }
    // A later Start opens a new window, which has to receive the vsync setting afresh.
    vsyncApplied = -1;
    started = false;
}

bool RenderSystem::Started() {
    return started;
}

}  // namespace engine
