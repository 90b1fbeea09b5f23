// Vertex colours times "_Color", with the sun's diffuse light and the ambient; fogged.
#pragma queue 2000

uniform mat4 _ObjectToWorld;
uniform mat4 _WorldToObject;
uniform mat4 _MatrixVP;
uniform vec3 _WorldSpaceCameraPos;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 4) in vec4 aColor;
out vec4 vColor;
out vec3 vNormal;
out vec3 vWorldPos;
void main() {
    vec4 world = _ObjectToWorld * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = normalize(mat3(transpose(_WorldToObject)) * aNormal);
    vColor = aColor;
    gl_Position = _MatrixVP * world;
}
#endif

#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec3 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform vec4 _AmbientSky;
uniform vec4 _AmbientEquator;
uniform vec4 _AmbientGround;
uniform vec4 _FogParams;
uniform vec4 _FogColor;
uniform float _Unlit;
in vec4 vColor;
in vec3 vNormal;
in vec3 vWorldPos;
layout(location = 0) out vec4 fragColor;

#pragma include "fog.glsl"

void main() {
    vec4 c = vColor * _Color;
    vec3 n = normalize(vNormal);
    vec3 ambient = n.y >= 0.0 ? mix(_AmbientEquator.rgb, _AmbientSky.rgb, n.y)
                              : mix(_AmbientEquator.rgb, _AmbientGround.rgb, -n.y);
    vec3 lit = c.rgb * (ambient + _MainLightColor.rgb * max(dot(n, _MainLightDirection), 0.0));
    vec3 rgb = _Unlit > 0.5 ? c.rgb : lit;
    float keep = FogKeep(length(vWorldPos - _WorldSpaceCameraPos));
    fragColor = vec4(mix(_FogColor.rgb, rgb, keep), c.a);
}
#endif
