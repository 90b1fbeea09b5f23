// Camera-facing particle quads: texture times vertex colour times "_Color", alpha blended
// ("_DstBlend" 1 makes it additive). "_SoftCircle" 1 rounds untextured quads into soft discs.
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
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform float _SoftCircle;
uniform vec4 _FogParams;
uniform vec4 _FogColor;
in vec2 vUv;
in vec4 vColor;
in vec3 vWorldPos;
layout(location = 0) out vec4 fragColor;

#pragma include "fog.glsl"

void main() {
    vec4 c = texture(_MainTex, vUv) * vColor * _Color;
    if (_SoftCircle > 0.5) {
        float r = length(vUv - vec2(0.5)) * 2.0;
        c.a *= clamp(1.0 - r, 0.0, 1.0);
    }
    float keep = FogKeep(length(vWorldPos - _WorldSpaceCameraPos));
    fragColor = vec4(mix(_FogColor.rgb, c.rgb, keep), c.a);
}
#endif
