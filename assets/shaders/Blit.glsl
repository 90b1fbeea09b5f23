// Copies a texture over the whole viewport (post-processing and camera images).
#pragma zwrite off
#pragma cull off

#ifdef VERTEX
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
void main() {
    fragColor = texture(_MainTex, vUv);
}
#endif
