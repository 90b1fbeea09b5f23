// Shared lighting of the lit shaders: the uniforms of the sun, point lights, ambient, reflection,
// shadow and fog, a GGX specular lobe and the sum of every light on a surface.
uniform vec3 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform int _PointLightCount;
uniform vec4 _PointLightPosRange[8];
uniform vec4 _PointLightColor[8];
uniform vec4 _AmbientSky;
uniform vec4 _AmbientEquator;
uniform vec4 _AmbientGround;
uniform samplerCube _ReflectionCube;
uniform float _ReflectionIntensity;
uniform vec4 _FogParams;
uniform vec4 _FogColor;

const float PI = 3.14159265;

#pragma include "fog.glsl"
#pragma include "shadow.glsl"

// x to the fifth, by multiplying (a software renderer's pow is a long polynomial).
float Pow5(float x) {
    float x2 = x * x;
    return x2 * x2 * x;
}

vec3 Specular(vec3 n, vec3 v, vec3 l, vec3 f0, float roughness) {
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0);
    float nh = max(dot(n, h), 0.0);
    float nv = max(dot(n, v), 1e-4);
    float a = max(roughness * roughness, 2e-3);
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float k = a * 0.5;
    float vis = 1.0 / ((nl * (1.0 - k) + k) * (nv * (1.0 - k) + k));
    vec3 f = f0 + (1.0 - f0) * Pow5(1.0 - max(dot(h, v), 0.0));
    return a2 / (PI * d * d) * vis * f * 0.25 * PI;
}

vec3 Ambient(vec3 n) {
    return n.y >= 0.0 ? mix(_AmbientEquator.rgb, _AmbientSky.rgb, n.y) : mix(_AmbientEquator.rgb, _AmbientGround.rgb, -n.y);
}

// Direct light (the sun through its shadow factor, from SunShadow, and point lights) on a surface of the
// given diffuse colour and lobe.
vec3 DirectLight(vec3 worldPos, vec3 n, vec3 v, vec3 diffuse, vec3 f0, float roughness, float shadow) {
    vec3 l = normalize(_MainLightDirection);
    float nl = max(dot(n, l), 0.0);
    vec3 color = (diffuse + Specular(n, v, l, f0, roughness)) * nl * _MainLightColor.rgb * shadow;
    for (int i = 0; i < 8; ++i) {
        if (i >= _PointLightCount) break;
        vec3 toLight = _PointLightPosRange[i].xyz - worldPos;
        float dist = length(toLight);
        float range = max(_PointLightPosRange[i].w, 1e-3);
        float fall = clamp(1.0 - (dist * dist) / (range * range), 0.0, 1.0);
        vec3 pl = toLight / max(dist, 1e-4);
        color += (diffuse + Specular(n, v, pl, f0, roughness)) * max(dot(n, pl), 0.0) * _PointLightColor[i].rgb * fall * fall;
    }
    return color;
}

vec3 Reflection(vec3 n, vec3 v, vec3 f0, float roughness) {
    vec3 r = reflect(-v, n);
    float nv = max(dot(n, v), 0.0);
    vec3 fresnel = f0 + (max(vec3(1.0 - roughness), f0) - f0) * Pow5(1.0 - nv);
    return textureLod(_ReflectionCube, r, roughness * 7.0).rgb * fresnel * _ReflectionIntensity;
}

vec3 Fogged(vec3 color, vec3 worldPos, vec3 cameraPos) {
    return mix(_FogColor.rgb, color, FogKeep(length(worldPos - cameraPos)));
}
