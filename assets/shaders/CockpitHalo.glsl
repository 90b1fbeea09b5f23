// The see-through halo support of the own cockpit view: tinted glass over a faint carbon weave
// ("_CarbonTex"), more opaque at grazing angles, with the sun's highlight and the sky's reflection;
// "_Opacity" sets how much of the view it hides.
#pragma queue 3000
#pragma blend alpha
#pragma zwrite off

uniform mat4 _ObjectToWorld;
uniform mat4 _WorldToObject;
uniform mat4 _MatrixVP;
uniform vec3 _WorldSpaceCameraPos;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 3) in vec2 aUv;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vec4 world = _ObjectToWorld * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = normalize(mat3(transpose(_WorldToObject)) * aNormal);
    vUv = aUv;
    gl_Position = _MatrixVP * world;
}
#endif

#ifdef FRAGMENT
uniform sampler2D _CarbonTex;
uniform float _Opacity;
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

#pragma include "lit_surface.glsl"

void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(_WorldSpaceCameraPos - vWorldPos);
    if (dot(n, v) < 0.0) n = -n;
    vec3 l = normalize(_MainLightDirection);
    float weave = texture(_CarbonTex, vUv * vec2(2.0, 6.0)).r;
    vec3 tint = mix(vec3(0.05, 0.06, 0.07), vec3(0.12, 0.13, 0.14), weave);
    float nv = max(dot(n, v), 0.0);
    float fresnel = 0.04 + 0.96 * Pow5(1.0 - nv);
    vec3 color = tint * (Ambient(n) + max(dot(n, l), 0.0) * _MainLightColor.rgb);
    color += textureLod(_ReflectionCube, reflect(-v, n), 0.5).rgb * fresnel * _ReflectionIntensity;
    color += Specular(n, v, l, vec3(0.04), 0.05) * max(dot(n, l), 0.0) * _MainLightColor.rgb;
    float alpha = clamp(_Opacity * (0.75 + 0.5 * weave) + fresnel * 0.35, 0.0, 1.0);
    fragColor = vec4(Fogged(color, vWorldPos, _WorldSpaceCameraPos), alpha);
}
#endif
