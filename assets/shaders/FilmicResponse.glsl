// The filmic response of a player camera: a soft shoulder that rolls highlights (and HDR values above 1)
// off towards white, a gentle contrast S-curve around mid grey and a slight saturation lift.
// Black and mid grey keep their values, display white comes down to about 0.94 so that brighter HDR values
// still read above it, and neutral greys stay neutral.
#pragma zwrite off
#pragma cull off

#pragma include "fullscreen_vertex.glsl"

#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;

const float ShoulderStart = 0.8;
const float Contrast = 0.2;
const float Saturation = 1.1;

// Identity below the shoulder, then an exponential approach to 1 with matching slope.
vec3 Shoulder(vec3 c) {
    vec3 over = max(c - ShoulderStart, 0.0);
    vec3 rolled = ShoulderStart + (1.0 - ShoulderStart) * (1.0 - exp(-over / (1.0 - ShoulderStart)));
    return mix(c, rolled, step(ShoulderStart, c));
}

void main() {
    vec4 source = texture(_MainTex, vUv);
    vec3 c = Shoulder(max(source.rgb, 0.0));
    c = mix(c, c * c * (3.0 - 2.0 * c), Contrast);
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = clamp(mix(vec3(luma), c, Saturation), 0.0, 1.0);
    fragColor = vec4(c, source.a);
}
#endif
