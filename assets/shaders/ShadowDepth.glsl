// Depth of shadow casters into the sun's shadow map.
#pragma cull off

uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;

#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
void main() {
    gl_Position = _MatrixVP * (_ObjectToWorld * vec4(aPosition, 1.0));
}
#endif

#ifdef FRAGMENT
layout(location = 0) out vec4 fragColor;
void main() {
    fragColor = vec4(1.0);
}
#endif
