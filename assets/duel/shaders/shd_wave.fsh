// Water ripple: each pixel samples its texture at a point pushed along a
// travelling cosine across and a sine down, the second using the already
// shifted u. mouse_pos and resolution are set by the game but not used here.
precision mediump float;

varying vec2 v_vTexcoord;

uniform sampler2D zk_BaseTexture;
uniform float time;
uniform vec2 mouse_pos;
uniform vec2 resolution;
uniform float wave_amount;
uniform float wave_distortion;
uniform float wave_speed;

void main()
{
    float phase = time * wave_speed;
    vec2 uv = v_vTexcoord;
    uv.x += cos(uv.y * wave_amount + phase) / wave_distortion;
    uv.y += sin(uv.x * wave_amount + phase) / wave_distortion;
    gl_FragColor = texture2D(zk_BaseTexture, uv);
}
