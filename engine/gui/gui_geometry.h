#pragma once

#include "engine/math/matrix4x4.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"

namespace engine {

// How DrawTexture fits an image into a rectangle.
enum class ScaleMode { StretchToFill, ScaleAndCrop, ScaleToFit };

// Where and with which texture coordinates an image lands.
struct TexturePlacement {
    Rect rect;  // always with positive width and height
    Rect uv;    // a negative width or height mirrors the image on that axis
};

// 2D helpers of the GUI: fitting images, matrices in GUI space (y down, angles clockwise on screen).
struct GuiGeometry {
    // Places an image of aspect (width / height) into rect by mode. A negative rect width or height
    // mirrors the image on that axis; the fit uses the absolute size.
    static TexturePlacement PlaceTexture(const Rect& rect, float imageAspect, ScaleMode mode,
                                         const Rect& uv = Rect(0.0f, 0.0f, 1.0f, 1.0f));
    // A translation and a uniform scale: the canvas transform.
    static Matrix4x4 TranslateScale(Vector2 translation, float scale);
    // Rotation by degrees (clockwise on a y-down screen) about pivot.
    static Matrix4x4 RotationAbout(float degrees, Vector2 pivot);
    static Matrix4x4 ScaleAbout(Vector2 scale, Vector2 pivot);
    static Vector2 Apply(const Matrix4x4& m, Vector2 p);
    // The direction part only (no translation).
    static Vector2 ApplyVector(const Matrix4x4& m, Vector2 v);
    // Bounding box of rect transformed by m.
    static Rect TransformRect(const Matrix4x4& m, const Rect& rect);
    // Overlap of two rectangles; zero size when they do not meet.
    static Rect Intersect(const Rect& a, const Rect& b);
    // Pixels per unit of m in the plane (square root of the 2D determinant).
    static float UniformScale(const Matrix4x4& m);
};

}  // namespace engine
