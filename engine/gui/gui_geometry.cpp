/*
 * Computes the placements, transforms and rectangles the GUI needs, as pure functions without
 * shared state. Matrices use only the x and y parts, with translation in column 3, and the pivot
 * versions choose that translation so the pivot maps to itself.
 */
#include "engine/gui/gui_geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/math/mathf.h"

namespace engine {

TexturePlacement GuiGeometry::PlaceTexture(const Rect& rect, float imageAspect, ScaleMode mode,
                                           const Rect& uv) {
    TexturePlacement out;
    bool mirrorX = rect.width < 0.0f;
    bool mirrorY = rect.height < 0.0f;
    // Puts a flipped rectangle the right way round: x = 880 with width -120 becomes 760 to 880.
    // The flip itself moves into the texture coordinates at the end.
    Rect r = Rect::MinMaxRect(std::min(rect.x, rect.XMax()), std::min(rect.y, rect.YMax()),
                              std::max(rect.x, rect.XMax()), std::max(rect.y, rect.YMax()));
    out.rect = r;
    out.uv = uv;
    // An empty rectangle or an aspect of zero or less would divide by zero below, so it keeps the
    // plain stretch.
    if (r.height > 0.0f && r.width > 0.0f && imageAspect > 0.0f) {
        float rectAspect = r.width / r.height;
        if (mode == ScaleMode::ScaleToFit) {
            if (imageAspect > rectAspect) {
                // An image of aspect 4 in a 200 x 100 rectangle gets height 50 and moves down by
                // 25, leaving equal bands.
                float h = r.width / imageAspect;
                out.rect = Rect(r.x, r.y + (r.height - h) * 0.5f, r.width, h);
            } else {
                float w = r.height * imageAspect;
                out.rect = Rect(r.x + (r.width - w) * 0.5f, r.y, w, r.height);
            }
        } else if (mode == ScaleMode::ScaleAndCrop) {
            if (imageAspect > rectAspect) {
                // The same image when cropping: f = 2 / 4 = 0.5, so u runs from 0.25 to 0.75 and
                // the rectangle stays full.
                float f = rectAspect / imageAspect;
                out.uv = Rect(uv.x + uv.width * (1.0f - f) * 0.5f, uv.y, uv.width * f, uv.height);
            } else {
                float f = imageAspect / rectAspect;
                out.uv = Rect(uv.x, uv.y + uv.height * (1.0f - f) * 0.5f, uv.width, uv.height * f);
            }
        }
    }
    // Done after the crop, so the same part is read backwards: start 0.25 and width 0.5 become
    // 0.75 and -0.5.
    if (mirrorX) out.uv = Rect(out.uv.x + out.uv.width, out.uv.y, -out.uv.width, out.uv.height);
    if (mirrorY) out.uv = Rect(out.uv.x, out.uv.y + out.uv.height, out.uv.width, -out.uv.height);
    return out;
}

Matrix4x4 GuiGeometry::TranslateScale(Vector2 translation, float scale) {
    Matrix4x4 m;
    m(0, 0) = scale;
    m(1, 1) = scale;
    m(0, 3) = translation.x;
    m(1, 3) = translation.y;
    return m;
}

Matrix4x4 GuiGeometry::RotationAbout(float degrees, Vector2 pivot) {
    float a = degrees * Mathf::Deg2Rad;
    float c = std::cos(a), s = std::sin(a);
    // p' = pivot + R (p - pivot), R = [c -s; s c]: with y down this turns clockwise on screen.
    Matrix4x4 m;
    m(0, 0) = c;
    m(0, 1) = -s;
    m(1, 0) = s;
    m(1, 1) = c;
    // For 90 degrees about (980, 580) the translation is (1560, -400), which brings the pivot back
    // to (980, 580).
    m(0, 3) = pivot.x - (c * pivot.x - s * pivot.y);
    m(1, 3) = pivot.y - (s * pivot.x + c * pivot.y);
    return m;
}

Matrix4x4 GuiGeometry::ScaleAbout(Vector2 scale, Vector2 pivot) {
    Matrix4x4 m;
    m(0, 0) = scale.x;
    m(1, 1) = scale.y;
    // Scaling by 2 about x = 100 gives -100, so 100 maps to 200 - 100 = 100.
    m(0, 3) = pivot.x - scale.x * pivot.x;
    m(1, 3) = pivot.y - scale.y * pivot.y;
    return m;
}

Vector2 GuiGeometry::Apply(const Matrix4x4& m, Vector2 p) {
    Vector3 r = m.MultiplyPoint3x4(Vector3(p.x, p.y, 0.0f));
    return {r.x, r.y};
}

Vector2 GuiGeometry::ApplyVector(const Matrix4x4& m, Vector2 v) {
    Vector3 r = m.MultiplyVector(Vector3(v.x, v.y, 0.0f));
    return {r.x, r.y};
}

Rect GuiGeometry::TransformRect(const Matrix4x4& m, const Rect& rect) {
    // Under rotation or mirroring any corner can become the extreme one, so all four are compared.
    Vector2 corners[4] = {Apply(m, {rect.x, rect.y}), Apply(m, {rect.XMax(), rect.y}),
                          Apply(m, {rect.x, rect.YMax()}), Apply(m, {rect.XMax(), rect.YMax()})};
    float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Vector2& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return Rect::MinMaxRect(x0, y0, x1, y1);
}

Rect GuiGeometry::Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.XMax(), b.XMax()), y1 = std::min(a.YMax(), b.YMax());
    // Without the clamp, separate rectangles would give a negative size, which PlaceTexture reads
    // as mirroring.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    return Rect::MinMaxRect(x0, y0, x1, y1);
}

float GuiGeometry::UniformScale(const Matrix4x4& m) {
    // Scales of 2 and 8 give sqrt(16) = 4. Rotation does not change the result, and fabs admits
    // mirrored matrices.
    float det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    return std::sqrt(std::fabs(det));
}

}  // namespace engine
