// Colour times texture, no lighting; fogged.
#pragma queue 2000

uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
uniform vec3 _WorldSpaceCameraPos;
uniform vec4 _MainTex_ST;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec2 aUv;
out vec2 vUv;
out vec3 vWorldPos;
void main() {
    vec4 world = _ObjectToWorld * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vUv = aUv * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = _MatrixVP * world;
}
#endif

#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _FogParams;
uniform vec4 _FogColor;
in vec2 vUv;
in vec3 vWorldPos;
layout(location = 0) out vec4 fragColor;

#pragma include "fog.glsl"

void main() {
    vec4 c = texture(_MainTex, vUv) * _Color;
    float keep = FogKeep(length(vWorldPos - _WorldSpaceCameraPos));
    fragColor = vec4(mix(_FogColor.rgb, c.rgb, keep), c.a);
}
#endif
