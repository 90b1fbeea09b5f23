// The sky around the camera: a procedural gradient (sky, horizon, ground colours), or with "_CUBEMAP" the
// cubemap "_Tex" times "_Tint". Drawn at the far plane after the opaque geometry.
#pragma queue 1000
#pragma keywords _CUBEMAP
#pragma zwrite off
#pragma cull off

uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
out vec3 vDirection;
void main() {
    vDirection = aPosition;
    vec4 p = _MatrixVP * (_ObjectToWorld * vec4(aPosition, 1.0));
    gl_Position = p.xyww;
}
#endif

#ifdef FRAGMENT
uniform vec4 _SkyColor;
uniform vec4 _HorizonColor;
uniform vec4 _GroundColor;
uniform vec4 _Tint;
uniform float _Exposure;
#ifdef _CUBEMAP
uniform samplerCube _Tex;
#endif
in vec3 vDirection;
layout(location = 0) out vec4 fragColor;
void main() {
    vec3 d = normalize(vDirection);
    float exposure = _Exposure > 0.0 ? _Exposure : 1.0;
#ifdef _CUBEMAP
    vec3 c = texture(_Tex, d).rgb * (_Tint.a > 0.0 ? _Tint.rgb : vec3(1.0));
#else
    vec3 c = d.y >= 0.0 ? mix(_HorizonColor.rgb, _SkyColor.rgb, pow(d.y, 0.5))
                        : mix(_HorizonColor.rgb, _GroundColor.rgb, pow(-d.y, 0.5));
#endif
    fragColor = vec4(c * exposure, 1.0);
}
#endif
