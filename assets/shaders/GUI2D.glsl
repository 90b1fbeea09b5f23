// Screen-space textured, coloured quads of the GUI (pixels, origin top-left) with a per-quad clip rect.
#pragma queue 4000
#pragma blend alpha
#pragma zwrite off
#pragma cull off

uniform vec2 _ScreenSize;

#ifdef VERTEX
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aClip;
out vec2 vUv;
out vec4 vColor;
flat out vec4 vClip;
void main() {
    vec2 ndc = vec2(aPosition.x / _ScreenSize.x * 2.0 - 1.0, 1.0 - aPosition.y / _ScreenSize.y * 2.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
    vUv = aUv;
    vColor = aColor;
    vClip = aClip;
}
#endif

#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 vUv;
in vec4 vColor;
flat in vec4 vClip;
layout(location = 0) out vec4 fragColor;
void main() {
    vec2 p = vec2(gl_FragCoord.x, _ScreenSize.y - gl_FragCoord.y);
    if (p.x < vClip.x || p.y < vClip.y || p.x >= vClip.x + vClip.z || p.y >= vClip.y + vClip.w) discard;
    fragColor = texture(_MainTex, vUv) * vColor;
}
#endif
