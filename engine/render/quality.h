#pragma once

#include <string>

namespace engine {

enum class AnisotropicFiltering { Disable, Enable, ForceEnable };
enum class ShadowQuality { Disable, HardOnly, All };

// Process-wide quality settings of the renderer.
class Quality {
public:
    // Multisample anti-aliasing samples of camera targets: 0, 2, 4 or 8 (other values round down).
    static int AntiAliasing();
    static void SetAntiAliasing(int samples);
    // Upper bound of the samples camera targets get, whatever AntiAliasing asks (0, 2, 4 or 8; 0: none).
    static int MaxAntiAliasing();
    static void SetMaxAntiAliasing(int samples);
    // The samples camera targets get: AntiAliasing within MaxAntiAliasing.
    static int Samples();
    static AnisotropicFiltering Anisotropic();
    static void SetAnisotropic(AnisotropicFiltering mode);
    // Upper bound of every texture's anisotropic level, whatever the mode (1 = no anisotropic filtering).
    static int MaxAnisotropy();
    static void SetMaxAnisotropy(int level);
    // Small-object culling: a renderer whose bounds cover fewer pixels across on a camera's image than this
    // is not drawn by that camera, and a shadow caster narrower than this many shadow-map texels casts
    // no shadow. 0 draws everything.
    static float SmallObjectPixels();
    static void SetSmallObjectPixels(float pixels);
    // Coarse copies: a mesh is drawn from its coarser copy (see MeshLod) once the copy's merge cell covers no
    // more than this many pixels on a camera's image (shadow-map texels in the shadow pass). 0 draws every mesh
    // whole.
    static float CoarsePixels();
    static void SetCoarsePixels(float pixels);
    // Share of a camera's viewport, across and up, at which it draws the scene (0.25..1): below 1 the picture
    // is drawn smaller and stretched onto the viewport (the interface stays sharp).
    static float RenderScale();
    static void SetRenderScale(float scale);
    // A frame budget in milliseconds (0: none, the default): while frames run over it the scene is drawn
    // smaller, down to lowestScale, and back up to RenderScale once they have time to spare (ScaleGovernor).
    static float FrameBudget();
    static void SetFrameBudget(float milliseconds, float lowestScale);
    // The scale the scene is drawn at now: RenderScale, or less while frames run over the budget.
    static float DrawnScale();
    // One frame's rendering took this long (the renderer reports it after each frame it shows).
    static void FrameDrawn(float milliseconds);
    // How often the frame budget has changed the drawn scale since it was set.
    static int ScaleChanges();
    // A camera hands its drawing to GL (glFlush) after every this many triangles (0: never): a software
    // renderer then rasterises what came before while the rest is still being set up.
    static int FlushTriangles();
    static void SetFlushTriangles(int triangles);
    // Shadow casters that stay put (static objects' unchanging meshes) are drawn into a cached depth map,
    // twice the shadow map's side, that each frame's map starts from (on by default; the picture is the same).
    static bool StaticShadowCache();
    static void SetStaticShadowCache(bool on);
    // The platform's lighter quality applies: a mobile platform, or a software GL renderer.
    static bool LighterPlatform();
    // The shadows drawn: the kinds asked for, within MaxShadows.
    static ShadowQuality Shadows();
    static void SetShadows(ShadowQuality quality);
    // The most the renderer draws, whatever Shadows asks (All by default; hard only where the soft filter
    // costs too much).
    static ShadowQuality MaxShadows();
    static void SetMaxShadows(ShadowQuality quality);
    // Side of the sun's shadow map in texels (256..8192, a power of two).
    static int ShadowResolution();
    static void SetShadowResolution(int texels);
    // Metres from the camera covered by the sun's shadow map.
    static float ShadowDistance();
    static void SetShadowDistance(float metres);
    // 1, 2 or 4 cascades (splits of the shadow distance).
    static int ShadowCascades();
    static void SetShadowCascades(int cascades);
    static void Reset();
    // The settings in words, e.g. "anti-aliasing 4x, shadows all, 2 cascades, 170 m, 2048 texels,
    // anisotropy on up to 16x" (with "(4x asked)" after the samples when the bound holds them lower).
    static std::string Describe();
};

}  // namespace engine
