// Fraction of the surface colour kept at distance d under the scene's fog (1 = no fog). The including
// stage declares "uniform vec4 _FogParams": mode (0 off, 1 linear, 2 exp, 3 exp2), density, start, end.
// The modes are picked by selects around one exponential: a software renderer runs every side of a branch.
float FogKeep(float d) {
    float k = _FogParams.y * d;
    float exponential = clamp(exp(-(_FogParams.x < 2.5 ? k : k * k)), 0.0, 1.0);
    float linear = clamp((_FogParams.w - d) / max(_FogParams.w - _FogParams.z, 1e-4), 0.0, 1.0);
    return _FogParams.x < 0.5 ? 1.0 : _FogParams.x < 1.5 ? linear : exponential;
}
