#pragma once

namespace engine {

enum class AnisotropicFiltering { Disable, Enable, ForceEnable };
enum class ShadowQuality { Disable, HardOnly, All };

// Process-wide quality settings of the renderer.
class Quality {
public:
    // Multisample anti-aliasing samples of camera targets: 0, 2, 4 or 8 (other values round down).
    static int AntiAliasing();
    static void SetAntiAliasing(int samples);
    static AnisotropicFiltering Anisotropic();
    static void SetAnisotropic(AnisotropicFiltering mode);
    static ShadowQuality Shadows();
    static void SetShadows(ShadowQuality quality);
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
};

}  // namespace engine
