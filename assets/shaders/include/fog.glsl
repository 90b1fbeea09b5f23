// Fraction of the surface colour kept at distance d under the scene's fog (1 = no fog). The including
// stage declares "uniform vec4 _FogParams": mode (0 off, 1 linear, 2 exp, 3 exp2), density, start, end.
float FogKeep(float d) {
    if (_FogParams.x < 0.5) return 1.0;
    if (_FogParams.x < 1.5) return clamp((_FogParams.w - d) / max(_FogParams.w - _FogParams.z, 1e-4), 0.0, 1.0);
    if (_FogParams.x < 2.5) return clamp(exp(-_FogParams.y * d), 0.0, 1.0);
    float k = _FogParams.y * d;
    return clamp(exp(-k * k), 0.0, 1.0);
}
