#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/color.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/rect.h"
#include "engine/math/vector3.h"

namespace engine {

class RenderTexture;
class Renderer;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

// Renders the scene from its object's world pose (looking along +Z, +Y up). Cameras render each frame
// in depth order, lowest first, each into its normalised viewport rect (0,0 = bottom-left) of the screen
// or of its target texture. Objects whose layer bit is not in the culling mask are not drawn.
class Camera : public Component {
public:
    // The camera image and the target the hook must fill (through a shader, Graphics::Blit).
    using PostProcess = std::function<void(RenderTexture& source, RenderTexture& destination)>;

    static constexpr Color DefaultBackground{0.19f, 0.3f, 0.47f, 1.0f};

    float FieldOfView() const { return fov_; }  // vertical, degrees
    void SetFieldOfView(float degrees) { fov_ = degrees; }
    float NearClipPlane() const { return near_; }
    void SetNearClipPlane(float metres) { near_ = metres; }
    float FarClipPlane() const { return far_; }
    void SetFarClipPlane(float metres) { far_ = metres; }
    Rect ViewportRect() const { return viewport_; }
    void SetViewportRect(const Rect& rect) { viewport_ = rect; }
    uint32_t CullingMask() const { return cullingMask_; }
    void SetCullingMask(uint32_t mask) { cullingMask_ = mask; }
    // True when the camera draws objects of this layer (0..31).
    bool SeesLayer(int layer) const { return layer >= 0 && layer < 32 && (cullingMask_ >> layer) & 1u; }
    CameraClearFlags ClearFlags() const { return clear_; }
    void SetClearFlags(CameraClearFlags flags) { clear_ = flags; }
    Color BackgroundColor() const { return background_; }
    void SetBackgroundColor(Color c) { background_ = c; }
    float Depth() const { return depth_; }
    void SetDepth(float depth) { depth_ = depth; }
    bool AllowHdr() const { return hdr_; }
    void SetAllowHdr(bool allow) { hdr_ = allow; }
    bool AllowMsaa() const { return msaa_; }
    void SetAllowMsaa(bool allow) { msaa_ = allow; }
    RenderTexture* TargetTexture() const { return target_; }
    void SetTargetTexture(RenderTexture* target) { target_ = target; }
    void SetPostProcess(PostProcess hook) { post_ = std::move(hook); }
    const PostProcess& GetPostProcess() const { return post_; }
    bool HasPostProcess() const { return static_cast<bool>(post_); }

    // Asked for each frame before the cameras render: the camera shows the picture it drew when the hold
    // began instead of drawing the scene (for a scene under an all but opaque page). It draws anew when its
    // viewport's size changes, the scene gains, loses, switches on or off a component, the camera moves or
    // changes its projection or layers, the quality changes (the drawn scale too), at least once a second of
    // unscaled time (for whatever else moved or changed), and as usual in the first frame that does not ask.
    void HoldImageThisFrame();
    bool HoldsImage() const;

    // Pixel rectangle on the screen or target (bottom-left origin), and its size.
    Rect PixelRect() const;
    int PixelWidth() const;
    int PixelHeight()
        const;  // Width / height of the pixel rect, unless set (SetAspect); ResetAspect goes back to that.
    float Aspect() const;
    void SetAspect(float aspect) { aspect_ = aspect; }
    void ResetAspect() { aspect_ = 0.0f; }
    // Renders this camera now (into its target texture, or its viewport of the screen), outside the frame's
    // camera pass. Nothing is drawn on the null device, but the draw lists are kept.
    void Render();

    // World to camera space (no scale), and camera space to GL clip space: the one place where our
    // left-handed +Z-forward convention meets GL's.
    Matrix4x4 WorldToCameraMatrix() const;
    Matrix4x4 ProjectionMatrix() const;
    // Screen pixels (bottom-left origin) and the distance in front of the camera in z.
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 WorldToViewportPoint(const Vector3& world) const;

    // What the last render drew (state kept on the null device too).
    const std::vector<const Renderer*>& LastDrawnRenderers() const { return lastDrawn_; }
    int LastDrawCallCount() const { return lastDrawCalls_; }
    int64_t LastRenderedFrame() const { return lastFrame_; }

    // The first enabled camera tagged "MainCamera" in the current scene.
    static Camera* Main();

private:
    friend class RenderPipeline;
    float fov_ = 60.0f, near_ = 0.3f, far_ = 1000.0f;
    Rect viewport_{0, 0, 1, 1};
    uint32_t cullingMask_ = 0xFFFFFFFFu;
    CameraClearFlags clear_ = CameraClearFlags::Skybox;
    Color background_ = DefaultBackground;
    float depth_ = 0.0f;
    float aspect_ = 0.0f;
    bool hdr_ = false, msaa_ = false;
    int64_t holdFrame_ = -1;
    RenderTexture* target_ = nullptr;
    PostProcess post_;
    std::vector<const Renderer*> lastDrawn_;
    int lastDrawCalls_ = 0;
    int64_t lastFrame_ = -1;
};

}  // namespace engine
