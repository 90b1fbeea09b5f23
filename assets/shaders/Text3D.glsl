// Glyph quads of 3D text: the atlas coverage as alpha, vertex colour times "_Color".
#pragma queue 3000
#pragma blend alpha
#pragma zwrite off
#pragma cull off

uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec4 aColor;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = _MatrixVP * (_ObjectToWorld * vec4(aPosition, 1.0));
}
#endif

#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 vUv;
in vec4 vColor;
layout(location = 0) out vec4 fragColor;
void main() {
    vec4 c = vColor * _Color;
    fragColor = vec4(c.rgb, c.a * texture(_MainTex, vUv).a);
}
#endif
