// The water ripple's vertex stage: position by the world-view-projection
// matrix, texture coordinate passed on.
attribute vec3 in_Position;
attribute vec2 in_TextureCoord;

varying vec2 v_vTexcoord;

uniform mat4 zk_Matrices[5];

void main()
{
    gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0);
    v_vTexcoord = in_TextureCoord;
}
