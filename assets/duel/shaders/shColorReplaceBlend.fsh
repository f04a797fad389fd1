// Costume recolouring. Texels equal to colorIn1 / colorIn2 (as 8-bit colours:
// drivers differ in the last bit when they turn texels into floats) become
// colorOut1 / colorOut2. Any other texel close enough to colorIn in hue,
// saturation, value and alpha (colorTolerance, hue on a 0..1 circle) takes
// colorOut moved by its own HSV difference from colorIn, so the sprite's
// shading survives; blend mixes that with flat colorOut.
precision mediump float;

varying vec2 v_vTexcoord;
varying vec4 v_vColour;

uniform sampler2D zk_BaseTexture;
uniform vec4 colorIn;
uniform vec4 colorOut;
uniform vec4 colorTolerance;
uniform float blend;
uniform vec4 colorIn1;
uniform vec4 colorOut1;
uniform vec4 colorIn2;
uniform vec4 colorOut2;

vec3 rgb_to_hsv(vec3 c)
{
    float M = max(c.r, max(c.g, c.b));
    float m = min(c.r, min(c.g, c.b));
    float C = M - m;
    float h = 0.0;
    float s = 0.0;
    if (C > 0.0) {
        // On a tie the later channel wins.
        if (M == c.r) h = mod((c.g - c.b) / C, 6.0);
        if (M == c.g) h = (c.b - c.r) / C + 2.0;
        if (M == c.b) h = (c.r - c.g) / C + 4.0;
        h /= 6.0;
        s = C / M;
    }
    return vec3(h, s, M);
}

vec3 hsv_to_rgb(vec3 c)
{
    float C = c.z * c.y;
    float h6 = 6.0 * c.x;
    float X = C * (1.0 - abs(mod(h6, 2.0) - 1.0));
    float m = c.z - C;
    C += m;
    X += m;
    if (h6 < 1.0) return vec3(C, X, m);
    if (h6 < 2.0) return vec3(X, C, m);
    if (h6 < 3.0) return vec3(m, C, X);
    if (h6 < 4.0) return vec3(m, X, C);
    if (h6 < 5.0) return vec3(X, m, C);
    return vec3(C, m, X);
}

bool same_8bit(vec4 a, vec4 b)
{
    return all(equal(floor(a * 255.0 + 0.5), floor(b * 255.0 + 0.5)));
}

void main()
{
    vec4 texel = texture2D(zk_BaseTexture, v_vTexcoord);
    if (same_8bit(texel, colorIn1)) {
        gl_FragColor = v_vColour * colorOut1;
        return;
    }
    if (same_8bit(texel, colorIn2)) {
        gl_FragColor = v_vColour * colorOut2;
        return;
    }
    vec4 d = vec4(rgb_to_hsv(texel.rgb), texel.a) - vec4(rgb_to_hsv(colorIn.rgb), colorIn.a);
    // Hues wrap: take the short way round.
    if (abs(d.x) > 0.5) d.x -= sign(d.x);
    if (all(lessThanEqual(abs(d), colorTolerance))) {
        vec3 target = rgb_to_hsv(colorOut.rgb);
        vec3 hsv = vec3(mod(target.x + d.x, 1.0), clamp(target.y + d.y, 0.0, 1.0), clamp(target.z + d.z, 0.0, 1.0));
        vec4 shaded = vec4(hsv_to_rgb(hsv), clamp(colorOut.a + d.w, 0.0, 1.0));
        texel = colorOut * (1.0 - blend) + shaded * blend;
    }
    gl_FragColor = v_vColour * texel;
}
