// The sun's shadow on a surface, from the shadow map. "_ShadowParams": strength (0 = none), bias, texel
// size, 1 for the soft filter. The filters are variants the renderer picks, not branches on _ShadowParams (a
// software renderer runs both sides of a branch): _SHADOWS_SOFT for 3 x 3 taps, _SHADOWS_OFF where no
// shadow can fall.
#pragma keywords _SHADOWS_SOFT _SHADOWS_OFF
uniform sampler2DShadow _ShadowMap;
uniform mat4 _ShadowMatrix;
uniform vec4 _ShadowParams;

float SunShadow(vec3 worldPos) {
#ifdef _SHADOWS_OFF
    return 1.0;
#else
    if (_ShadowParams.x <= 0.0) return 1.0;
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
}
