/*
 * Derives a camera's pixel rectangle, matrices and point projections on demand from its settings
 * and its object's pose, so a changed setting shows in the next call. World points pass through
 * the view matrix, the projection and the perspective divide to viewport coordinates, which the
 * pixel rectangle then scales to pixels. Drawing itself is handed to RenderPipeline.
 */
#include "engine/render/camera.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/platform/screen.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/render_texture.h"

namespace engine {

Rect Camera::PixelRect() const {
    float w = target_ ? static_cast<float>(target_->Width()) : static_cast<float>(Screen::Width());
    float h = target_ ? static_cast<float>(target_->Height()) : static_cast<float>(Screen::Height());
    float x0 = std::clamp(viewport_.x, 0.0f, 1.0f), y0 = std::clamp(viewport_.y, 0.0f, 1.0f);
    float x1 = std::clamp(viewport_.XMax(), 0.0f, 1.0f), y1 = std::clamp(viewport_.YMax(), 0.0f, 1.0f);
    // Edges are rounded rather than sizes, so viewports that share an edge meet without gap or
    // overlap: on a target 101 pixels wide, halves split at 0.5 give 0 to 51 and 51 to 101.
    return Rect::MinMaxRect(std::round(x0 * w), std::round(y0 * h), std::round(x1 * w), std::round(y1 * h));
}

int Camera::PixelWidth() const {
    return static_cast<int>(PixelRect().width);
}
int Camera::PixelHeight() const {
    return static_cast<int>(PixelRect().height);
}

float Camera::Aspect() const {
    if (aspect_ > 0.0f) return aspect_;
    Rect r = PixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::WorldToCameraMatrix() const {
    // Unit scale keeps a scaled object from stretching the view.
    return Matrix4x4::TRS(Object().Position(), Object().Rotation(), Vector3::One()).Inverse();
}

Matrix4x4 Camera::ProjectionMatrix() const {
    return Matrix4x4::Perspective(fov_, Aspect(), near_, far_);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    Vector3 view = WorldToCameraMatrix().MultiplyPoint3x4(world);
    Vector4 clip = ProjectionMatrix() * Vector4(view.x, view.y, view.z, 1.0f);
    // A point in the camera's own plane has w near 0 and no projection, so the divide is skipped.
    if (std::abs(clip.w) < 1e-8f) return {0, 0, view.z};
    return {(clip.x / clip.w) * 0.5f + 0.5f, (clip.y / clip.w) * 0.5f + 0.5f, view.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    Vector3 v = WorldToViewportPoint(world);
    Rect r = PixelRect();
    return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

void Camera::Render() {
    RenderPipeline::RenderCamera(*this, GetScene());
}

void Camera::HoldImageThisFrame() {
    holdFrame_ = Time::FrameCount();
}

bool Camera::HoldsImage() const {
    return holdFrame_ == Time::FrameCount();
}

Camera* Camera::Main() {
    Scene* scene = Scene::Current();
    if (!scene) return nullptr;
    for (Camera* c : scene->FindObjectsOfType<Camera>())
        if (c->IsActiveAndEnabled() && c->Object().CompareTag("MainCamera")) return c;
    return nullptr;
}

}  // namespace engine
