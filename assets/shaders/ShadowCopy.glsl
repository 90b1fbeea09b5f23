// Copies a window of the static casters' cached depth into the shadow map (depth test off, depth written).
#pragma cull off

#pragma include "fullscreen_vertex.glsl"

#ifdef FRAGMENT
uniform sampler2D _CachedDepth;
uniform vec4 _Window;  // x, y: the window's first texel in the cache
void main() {
    gl_FragDepth = texelFetch(_CachedDepth, ivec2(gl_FragCoord.xy) + ivec2(_Window.xy), 0).r;
}
#endif
