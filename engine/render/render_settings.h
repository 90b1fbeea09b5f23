#pragma once

#include "engine/math/color.h"

namespace engine {

class Cubemap;
class Light;
class Material;

enum class FogMode { Linear, Exponential, ExponentialSquared };
enum class AmbientMode { Trilight, Flat };

// Scene-wide lighting and atmosphere: fog, ambient light, skybox, reflections, the sun.
class RenderSettings {
public:
    static bool Fog();
    static void SetFog(bool enabled);
    static FogMode GetFogMode();
    static void SetFogMode(FogMode mode);
    static Color FogColor();
    static void SetFogColor(Color c);
    static float FogDensity();
    static void SetFogDensity(float d);
    static float FogStartDistance();
    static void SetFogStartDistance(float metres);
    static float FogEndDistance();
    static void SetFogEndDistance(float metres);
    // Fraction of the surface colour kept at a distance (1 = no fog), as the shaders compute it.
    static float FogFactor(float distance);

    static AmbientMode GetAmbientMode();
    static void SetAmbientMode(AmbientMode mode);
    static Color AmbientSkyColor();
    static void SetAmbientSkyColor(Color c);
    static Color AmbientEquatorColor();
    static void SetAmbientEquatorColor(Color c);
    static Color AmbientGroundColor();
    static void SetAmbientGroundColor(Color c);
    static float AmbientIntensity();
    static void SetAmbientIntensity(float i);
    // Ambient light arriving on a surface with this normal's y (trilight: ground - equator - sky).
    static Color AmbientFor(float normalY);

    // Not owned.
    static Material* Skybox();
    static void SetSkybox(Material* material);
    static Cubemap* CustomReflection();
    static void SetCustomReflection(Cubemap* cubemap);
    static float ReflectionIntensity();
    static void SetReflectionIntensity(float i);
    static Light* Sun();
    static void SetSun(Light* light);

    static void Reset();
};

}  // namespace engine
