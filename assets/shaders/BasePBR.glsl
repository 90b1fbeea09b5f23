// Metallic / glossiness lit surface: albedo texture times "_Color", "_Metallic", "_Glossiness", optional
// normal map (_NORMALMAP, "_BumpMap", "_BumpScale"), emission (_EMISSION, "_EmissionColor",
// "_EmissionMap"), specular highlights unless _SPECULARHIGHLIGHTS_OFF, a clear coat (_CLEARCOAT,
// "_CoatSmoothness"), "_Opacity" on alpha. Lit by the sun (with its shadow map: the renderer picks
// _SHADOWS_SOFT for the 3 x 3 filter, _SHADOWS_OFF where no shadow can fall), up to 8 point lights, the
// tri-colour ambient and the reflection cubemap; fogged.
#pragma queue 2000
#pragma keywords _NORMALMAP _EMISSION _SPECULARHIGHLIGHTS_OFF _CLEARCOAT

uniform mat4 _ObjectToWorld;
uniform mat4 _WorldToObject;
uniform mat4 _MatrixVP;
uniform vec3 _WorldSpaceCameraPos;
uniform vec4 _MainTex_ST;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aTangent;
layout(location = 3) in vec2 aUv;
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vTangent;
out vec2 vUv;
void main() {
    vec4 world = _ObjectToWorld * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    mat3 normalMatrix = mat3(transpose(_WorldToObject));
    vNormal = normalize(normalMatrix * aNormal);
    vTangent = vec4(normalize(mat3(_ObjectToWorld) * aTangent.xyz), aTangent.w);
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
uniform float _Opacity;
#ifdef _NORMALMAP
uniform sampler2D _BumpMap;
uniform float _BumpScale;
#endif
#ifdef _EMISSION
uniform sampler2D _EmissionMap;
uniform vec4 _EmissionColor;
#endif

in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

#pragma include "lit_surface.glsl"

// Cook-Torrance with GGX distribution, Schlick Fresnel and a Smith-Schlick visibility term.
vec3 Brdf(vec3 n, vec3 v, vec3 l, vec3 diffuse, vec3 f0, float roughness) {
    float nl = max(dot(n, l), 0.0);
    if (nl <= 0.0) return vec3(0.0);
    vec3 specular = vec3(0.0);
#ifndef _SPECULARHIGHLIGHTS_OFF
    vec3 h = normalize(l + v);
    float nh = max(dot(n, h), 0.0);
    float nv = max(dot(n, v), 1e-4);
    float a = max(roughness * roughness, 2e-3);
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (PI * d * d);
    float k = a * 0.5;
    float V = 1.0 / ((nl * (1.0 - k) + k) * (nv * (1.0 - k) + k));
    vec3 F = f0 + (1.0 - f0) * Pow5(1.0 - max(dot(h, v), 0.0));
    specular = D * V * F * 0.25;
#endif
    return (diffuse + specular * PI) * nl;
}

void main() {
    vec4 albedo = texture(_MainTex, vUv) * _Color;
    vec3 n = normalize(vNormal);
#ifdef _NORMALMAP
    vec3 t = normalize(vTangent.xyz - n * dot(n, vTangent.xyz));
    vec3 b = cross(n, t) * vTangent.w;
    vec3 tn = texture(_BumpMap, vUv).xyz * 2.0 - 1.0;
    tn.xy *= (_BumpScale != 0.0 ? _BumpScale : 1.0);
    n = normalize(t * tn.x + b * tn.y + n * tn.z);
#endif
    vec3 v = normalize(_WorldSpaceCameraPos - vWorldPos);
    float metallic = clamp(_Metallic, 0.0, 1.0);
    float roughness = 1.0 - clamp(_Glossiness, 0.0, 1.0);
    vec3 diffuse = albedo.rgb * (1.0 - metallic);
    vec3 f0 = mix(vec3(0.04), albedo.rgb, metallic);

    vec3 color = Brdf(n, v, normalize(_MainLightDirection), diffuse, f0, roughness) * _MainLightColor.rgb *
                 SunShadow(vWorldPos);
    for (int i = 0; i < 8; ++i) {
        if (i >= _PointLightCount) break;
        vec3 toLight = _PointLightPosRange[i].xyz - vWorldPos;
        float dist = length(toLight);
        float range = max(_PointLightPosRange[i].w, 1e-3);
        float fall = clamp(1.0 - (dist * dist) / (range * range), 0.0, 1.0);
        color += Brdf(n, v, toLight / max(dist, 1e-4), diffuse, f0, roughness) * _PointLightColor[i].rgb * fall * fall;
    }
    color += diffuse * Ambient(n);
    vec3 r = reflect(-v, n);
    float nv = max(dot(n, v), 0.0);
    vec3 fresnel = f0 + (max(vec3(1.0 - roughness), f0) - f0) * Pow5(1.0 - nv);
    color += textureLod(_ReflectionCube, r, roughness * 7.0).rgb * fresnel * _ReflectionIntensity;
#ifdef _CLEARCOAT
    if (_CoatSmoothness > 0.0)
        color += textureLod(_ReflectionCube, r, (1.0 - _CoatSmoothness) * 7.0).rgb * 0.04 * _ReflectionIntensity;
#endif
#ifdef _EMISSION
    color += texture(_EmissionMap, vUv).rgb * _EmissionColor.rgb;
#endif
    float alpha = albedo.a * (_Opacity > 0.0 ? _Opacity : 1.0);
    float keep = FogKeep(length(vWorldPos - _WorldSpaceCameraPos));
    fragColor = vec4(mix(_FogColor.rgb, color, keep), alpha);
}
#endif
