// Woven carbon fibre under a clear lacquer: the weave texture ("_MainTex") shades the tows, each tow
// catches light along its own direction (warp or weft, read from the weave's brightness), and a glossy
// coat reflects the sky over it. "_Color", "_Metallic", "_Glossiness" as the base material.
#pragma queue 2000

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
    vNormal = normalize(mat3(transpose(_WorldToObject)) * aNormal);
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
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

#pragma include "lit_surface.glsl"

void main() {
    vec3 weave = texture(_MainTex, vUv * 4.0).rgb;
    vec3 n = normalize(vNormal);
    vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
    t = dot(t, t) > 1e-6 ? normalize(t) : normalize(cross(n, vec3(0.0, 1.0, 0.3)));
    vec3 b = cross(n, t);
    // Bright tows run along u, dark ones along v.
    float warp = step(0.7, weave.r);
    vec3 tow = normalize(mix(b, t, warp));
    vec3 v = normalize(_WorldSpaceCameraPos - vWorldPos);
    vec3 l = normalize(_MainLightDirection);
    vec3 h = normalize(l + v);
    float th = dot(tow, h);
    float sheen = pow(sqrt(max(1.0 - th * th, 0.0)), 48.0) * 0.35;
    vec3 base = _Color.rgb * (0.55 + 0.9 * weave);
    float roughness = 1.0 - clamp(_Glossiness, 0.0, 1.0);
    vec3 f0 = mix(vec3(0.04), base, clamp(_Metallic, 0.0, 1.0));
    float shadow = SunShadow(vWorldPos);
    vec3 color = DirectLight(vWorldPos, n, v, base, f0, roughness, shadow);
    color += vec3(sheen) * _MainLightColor.rgb * max(dot(n, l), 0.0) * shadow;
    color += base * Ambient(n);
    // The lacquer: a sharp coat over the weave.
    color += Reflection(n, v, vec3(0.04), 0.08) + Specular(n, v, l, vec3(0.04), 0.08) * max(dot(n, l), 0.0) * _MainLightColor.rgb;
    fragColor = vec4(Fogged(color, vWorldPos, _WorldSpaceCameraPos), 1.0);
}
#endif
