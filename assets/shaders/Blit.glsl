// Copies a texture over the whole viewport (post-processing and camera images).
#pragma zwrite off
#pragma cull off

#pragma include "fullscreen_vertex.glsl"

#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
void main() {
    fragColor = texture(_MainTex, vUv);
}
#endif
