// The sun's shadow on a surface, from the shadow map. "_ShadowParams": strength (0 = none), bias, texel
// size, 1 for the soft filter. The filters are variants the renderer picks, not branches on _ShadowParams (a
// software renderer runs both sides of a branch): _SHADOWS_SOFT for 3 x 3 taps, _SHADOWS_OFF where no
// shadow can fall. _SHADOW_CASCADES: the map is an atlas of cascades, nearest first, each with its matrix,
// its tile of the atlas (scale xy, offset zw) and its bias; a surface takes the first cascade it lies in.
#pragma keywords _SHADOWS_SOFT _SHADOWS_OFF _SHADOW_CASCADES
uniform sampler2DShadow _ShadowMap;
uniform mat4 _ShadowMatrix;
uniform vec4 _ShadowParams;
#ifdef _SHADOW_CASCADES
uniform mat4 _ShadowMatrices[4];
uniform vec4 _ShadowTiles[4];
uniform vec4 _ShadowBiases;
uniform int _ShadowCascadeCount;
#endif

float SunShadow(vec3 worldPos) {
#ifdef _SHADOWS_OFF
    return 1.0;
#else
    if (_ShadowParams.x <= 0.0) return 1.0;
#ifdef _SHADOW_CASCADES
    // Nearer cascades keep a margin of one and a half texels, so that no tap reads a neighbouring tile.
    float margin = 1.5 * _ShadowParams.z;
    int k = -1;
    vec3 s = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (i >= _ShadowCascadeCount) break;
        vec4 p = _ShadowMatrices[i] * vec4(worldPos, 1.0);
        s = p.xyz / p.w;
        float m = i == _ShadowCascadeCount - 1 ? 0.0 : margin;
        if (s.x > m && s.x < 1.0 - m && s.y > m && s.y < 1.0 - m && s.z < 1.0) {
            k = i;
            break;
        }
    }
    if (k < 0) return 1.0;
    vec4 tile = _ShadowTiles[k];
    float depth = s.z - _ShadowBiases[k];
    vec2 lo = tile.zw + 0.5 * _ShadowParams.z * tile.xy, hi = tile.zw + tile.xy - 0.5 * _ShadowParams.z * tile.xy;
#ifdef _SHADOWS_SOFT
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 uv = clamp((s.xy + vec2(float(x), float(y)) * _ShadowParams.z) * tile.xy + tile.zw, lo, hi);
            lit += texture(_ShadowMap, vec3(uv, depth));
        }
    return mix(1.0, lit / 9.0, _ShadowParams.x);
#else
    return mix(1.0, texture(_ShadowMap, vec3(clamp(s.xy * tile.xy + tile.zw, lo, hi), depth)), _ShadowParams.x);
#endif
#else
    vec4 p = _ShadowMatrix * vec4(worldPos, 1.0);
    vec3 s = p.xyz / p.w;
    if (s.x <= 0.0 || s.x >= 1.0 || s.y <= 0.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
#ifdef _SHADOWS_SOFT
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(_ShadowMap, vec3(s.xy + vec2(float(x), float(y)) * _ShadowParams.z, s.z - _ShadowParams.y));
    return mix(1.0, lit / 9.0, _ShadowParams.x);
#else
    return mix(1.0, texture(_ShadowMap, vec3(s.xy, s.z - _ShadowParams.y)), _ShadowParams.x);
#endif
#endif
#endif
}
