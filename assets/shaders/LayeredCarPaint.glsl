// Car paint in layers: a coloured base ("_Color", "_Metallic", "_Glossiness") with fine metallic flakes
// that sparkle in the sun, under a clear coat of its own smoothness ("_CoatSmoothness") that reflects the
// sky with Fresnel.
#pragma queue 2000

uniform mat4 _ObjectToWorld;
uniform mat4 _WorldToObject;
uniform mat4 _MatrixVP;
uniform vec3 _WorldSpaceCameraPos;
uniform vec4 _MainTex_ST;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 3) in vec2 aUv;
out vec3 vWorldPos;
out vec3 vObjectPos;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vec4 world = _ObjectToWorld * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vObjectPos = aPosition;
    vNormal = normalize(mat3(transpose(_WorldToObject)) * aNormal);
    vUv = aUv * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = _MatrixVP * world;
}
#endif

#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform float _Metallic;
uniform float _Glossiness;
uniform float _CoatSmoothness;
in vec3 vWorldPos;
in vec3 vObjectPos;
in vec3 vNormal;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

#pragma include "lit_surface.glsl"

float Flake(vec3 p) {
    vec3 cell = floor(p * 900.0);
    return fract(sin(dot(cell, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
}

void main() {
    vec4 albedo = texture(_MainTex, vUv) * _Color;
    vec3 n = normalize(vNormal);
    vec3 v = normalize(_WorldSpaceCameraPos - vWorldPos);
    vec3 l = normalize(_MainLightDirection);
    float metallic = clamp(_Metallic, 0.0, 1.0);
    float roughness = 1.0 - clamp(_Glossiness, 0.0, 1.0);
    vec3 diffuse = albedo.rgb * (1.0 - metallic * 0.6);
    vec3 f0 = mix(vec3(0.04), albedo.rgb, 0.35 + 0.5 * metallic);
    float shadow = SunShadow(vWorldPos);
    vec3 color = DirectLight(vWorldPos, n, v, diffuse, f0, roughness, shadow);
    // Flakes: tiny mirrors tilted at random, lit only near the sun's reflection.
    float flake = Flake(vObjectPos);
    vec3 h = normalize(l + v);
    float glint = pow(max(dot(n, h), 0.0), 60.0) * step(0.93, flake);
    color += albedo.rgb * glint * 1.5 * _MainLightColor.rgb * shadow;
    color += diffuse * Ambient(n) + Reflection(n, v, f0, roughness) * 0.6;
    // The clear coat.
    float coat = _CoatSmoothness > 0.0 ? clamp(_CoatSmoothness, 0.0, 1.0) : 0.8;
    float coatRough = 1.0 - coat;
    float nv = max(dot(n, v), 0.0);
    float fresnel = 0.04 + 0.96 * Pow5(1.0 - nv);
    color = color * (1.0 - fresnel * 0.5);
    color += textureLod(_ReflectionCube, reflect(-v, n), coatRough * 7.0).rgb * fresnel * _ReflectionIntensity;
    color += Specular(n, v, l, vec3(0.04), coatRough) * max(dot(n, l), 0.0) * _MainLightColor.rgb * shadow;
    fragColor = vec4(Fogged(color, vWorldPos, _WorldSpaceCameraPos), 1.0);
}
#endif
