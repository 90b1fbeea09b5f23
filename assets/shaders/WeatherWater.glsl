// Rain streaks and splash rings: vertex colour with alpha, softened across u so each streak has a
// bright core and soft edges; fogged. Transparent, no depth writes, both faces.
#pragma queue 3000
#pragma blend alpha
#pragma zwrite off
#pragma cull off

uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
uniform vec3 _WorldSpaceCameraPos;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aColor;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorldPos;
void main() {
    vec4 world = _ObjectToWorld * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vUv = aUv;
    vColor = aColor;
    gl_Position = _MatrixVP * world;
}
#endif

#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec4 _FogParams;
uniform vec4 _FogColor;
in vec2 vUv;
in vec4 vColor;
in vec3 vWorldPos;
layout(location = 0) out vec4 fragColor;

#pragma include "fog.glsl"

void main() {
    vec4 c = vColor * _Color;
    float across = 1.0 - abs(vUv.x * 2.0 - 1.0);
    c.a *= smoothstep(0.0, 0.6, across);
    float keep = FogKeep(length(vWorldPos - _WorldSpaceCameraPos));
    fragColor = vec4(mix(_FogColor.rgb, c.rgb, keep), c.a);
}
#endif
